// Copy's module list on real widgets: written beside the destination root,
// never inside it, in the JSON of vantrell-deploy --list; a file of that
// name that is no list of the root kept, with one line; a list of the root
// replaced. The closing line stays the last.

#include "probe.h"
#include "testutil.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// A window over a test folder with a Qt installation of its own: a module
// row in Bin and in Plugins, checked, and one in Other, not checked.
class Window
{
public:
    Window()
    {
        QVERIFY(work.isValid());
        QVERIFY(QDir::setCurrent(work.path()));
        for (const char *file : {"qt/bin/libQt5Core.so.5", "qt/plugins/platforms/libqxcb.so",
                                 "other/libfoo.so", "app/tool"})
            QVERIFY(write(path(file), QByteArray("contents of ") + file));
        QVERIFY(QFile::setPermissions(path("app/tool"), QFile::permissions(path("app/tool"))
                                                            | QFile::ExeOwner));

        window = std::make_unique<MyWidget>();
        ui = MyWidgetProbe::ui(*window);
        ui->lineEditName->setText(path("app/tool"));
        ui->lineEditBin->setText(path("qt/bin"));
        ui->lineEditPlugins->setText(path("qt/plugins"));
        const char *names[] = {"Bin", "Plugins", "System", "Other"};
        for (int g = 0; g < 4; ++g) {
            groups[g] = new MyTreeWidgetItem(ui->treeWidget);
            groups[g]->setFlags(groups[g]->flags() | Qt::ItemIsUserCheckable);
            groups[g]->setText(0, names[g]);
        }
        MyWidgetProbe::setGroupItems(*window, groups[Bin], groups[Plugins], groups[System],
                                     groups[Other]);
        addRow(Bin, path("qt/bin/libQt5Core.so.5"), Qt::Checked);
        addRow(Plugins, path("qt/plugins/platforms/libqxcb.so"), Qt::Checked);
        foo = addRow(Other, path("other/libfoo.so"), Qt::Unchecked);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    }

    QString path(const QString &relative) const { return work.filePath(relative); }

    static bool write(const QString &file, const QByteArray &bytes)
    {
        QFile f(file);
        return QDir().mkpath(QFileInfo(file).absolutePath()) && f.open(QIODevice::WriteOnly)
            && f.write(bytes) == bytes.size();
    }

    static QByteArray read(const QString &file)
    {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    MyTreeWidgetItem *addRow(ModuleGroup group, const QString &text, Qt::CheckState state)
    {
        auto *row = new MyTreeWidgetItem;
        row->setFlags(row->flags() | Qt::ItemIsUserCheckable);
        row->setText(0, text);
        groups[group]->addChild(row);
        row->setCheckState(0, state);
        return row;
    }

    // Types the destination and presses Copy, as a user does; the lines that
    // press added.
    QStringList press(const QString &destination)
    {
        ui->lineEditTo->clear();
        QTest::keyClicks(ui->lineEditTo, destination);
        const int before = ui->listWidget->count();
        QTest::mouseClick(ui->pushButtonCopy, Qt::LeftButton);
        return messageLines(ui).mid(before);
    }

    QTemporaryDir work;
    std::unique_ptr<MyWidget> window;
    Ui::Form *ui = nullptr;
    MyTreeWidgetItem *groups[4] = {};
    MyTreeWidgetItem *foo = nullptr;
};

QJsonObject readList(const QString &file)
{
    return QJsonDocument::fromJson(Window::read(file)).object();
}

// The module of the list with that path.
QJsonObject listed(const QJsonObject &list, const QString &path)
{
    for (const QJsonValue &value : list.value("modules").toArray())
        if (value.toObject().value("path").toString() == path)
            return value.toObject();
    return QJsonObject();
}

// Copy closed with its closing line, nothing failed, the line before it
// being the given one.
bool closesAfter(const QStringList &lines, const QString &line)
{
    return lines.size() >= 2 && lines.last().startsWith("Copied ")
        && lines.last().endsWith(": 0 already there, 0 failed") && lines[lines.size() - 2] == line;
}

bool holdsJson(const QString &folder)
{
    QDirIterator it(folder, {"*.json"}, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    return it.hasNext();
}

} // namespace

class TestCopyList : public QObject
{
    Q_OBJECT
private slots:
    void writtenBesideRoot_data();
    void writtenBesideRoot();
    void fileThere_data();
    void fileThere();
    void secondCopyRefreshes();
};

void TestCopyList::writtenBesideRoot_data()
{
    QTest::addColumn<QString>("destination"); // "<work>" is the test folder
    QTest::addColumn<QString>("root");        // relative to the test folder

    QTest::newRow("relative, below a new folder") << "deploy/<BaseName>" << "deploy/tool";
    QTest::newRow("trailing separator") << "<work>/deploy/<BaseName>/" << "deploy/tool";
    QTest::newRow("the executable's own folder") << "<ExeDir>" << "app";
}

void TestCopyList::writtenBesideRoot()
{
    QFETCH(QString, destination);
    QFETCH(QString, root);

    Window w;
    const QStringList lines = w.press(destination.replace("<work>", w.work.path()));
    const QString file = w.path(root + ".json");
    QVERIFY2(closesAfter(lines, "Module list written to " + file), qPrintable(lines.join('\n')));
    QCOMPARE(lines.filter("module list").size(), 0);
    QVERIFY(QFileInfo(w.path(root + "/libQt5Core.so.5")).isFile());
    QVERIFY(!holdsJson(w.path(root)));

    // The JSON of vantrell-deploy --list: each checked module at its place
    // in the folder, the one not checked without a place; nothing of what
    // the window can not know.
    const QJsonObject list = readList(file);
    QCOMPARE(list.value("destination").toString(), w.path(root));
    QCOMPARE(list.value("executable").toString(), w.path("app/tool"));
    QVERIFY(list.value("qtPaths").isObject());
    QVERIFY(!list.contains("dataRead"));
    const QJsonObject core = listed(list, w.path("qt/bin/libQt5Core.so.5"));
    QCOMPARE(core.value("group").toString(), QString("Bin"));
    QCOMPARE(core.value("checked").toBool(), true);
    QCOMPARE(core.value("target").toString(), QString("libQt5Core.so.5"));
    const QJsonObject xcb = listed(list, w.path("qt/plugins/platforms/libqxcb.so"));
    QCOMPARE(xcb.value("group").toString(), QString("Plugins"));
    QCOMPARE(xcb.value("target").toString(), QString("platforms/libqxcb.so"));
    QVERIFY(QFileInfo(w.path(root + "/platforms/libqxcb.so")).isFile());
    const QJsonObject foo = listed(list, w.path("other/libfoo.so"));
    QCOMPARE(foo.value("group").toString(), QString("Other"));
    QCOMPARE(foo.value("checked").toBool(), false);
    QVERIFY(foo.value("target").isNull());
}

void TestCopyList::fileThere_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QByteArray>("contents"); // "<root>": the destination root
    QTest::addColumn<bool>("replaced");

    QTest::newRow("notes") << "file" << QByteArray("my notes on the release\n") << false;
    QTest::newRow("other JSON") << "file" << QByteArray(R"({"name": "tool", "version": 2})")
                                << false;
    QTest::newRow("list of another folder")
        << "file" << QByteArray(R"({"destination": "<root>2", "modules": []})") << false;
    QTest::newRow("destination without modules")
        << "file" << QByteArray(R"({"destination": "<root>", "modules": {}})") << false;
    QTest::newRow("a folder") << "folder" << QByteArray() << false;
    QTest::newRow("a link to nothing") << "link" << QByteArray() << false;
    QTest::newRow("list of the root") << "file"
                                      << QByteArray(R"({"destination": "<root>", "modules": []})")
                                      << true;
    QTest::newRow("list of the root, spelled otherwise")
        << "file" << QByteArray(R"({"destination": "<root>/../tool/", "modules": []})") << true;
}

// What stands at ROOT.json before Copy: a list of the root is replaced, any
// other file kept as it is, with one line.
void TestCopyList::fileThere()
{
    QFETCH(QString, kind);
    QFETCH(QByteArray, contents);
    QFETCH(bool, replaced);

    Window w;
    const QString root = w.path("deploy/tool");
    const QString file = root + ".json";
    if (kind == "folder")
        QVERIFY(QDir().mkpath(file));
    else if (kind == "link")
        QVERIFY(QDir().mkpath(w.path("deploy")) && QFile::link(w.path("gone"), file));
    else
        QVERIFY(Window::write(file, contents.replace("<root>", QFile::encodeName(root))));

    const QStringList lines = w.press("deploy/tool");
    QVERIFY(QFileInfo(root + "/libQt5Core.so.5").isFile());
    if (replaced) {
        QVERIFY2(closesAfter(lines, "Module list written to " + file), qPrintable(lines.join('\n')));
        QCOMPARE(readList(file).value("destination").toString(), root);
        QCOMPARE(readList(file).value("modules").toArray().size(), 3);
        return;
    }
    QVERIFY2(closesAfter(lines, "Can not write the module list to " + file
                                    + ": the file there is not a module list of deploy/tool"),
             qPrintable(lines.join('\n')));
    QCOMPARE(lines.filter("module list").size(), 1);
    QCOMPARE(lines.filter("Module list").size(), 0);
    if (kind == "folder") {
        QVERIFY(QFileInfo(file).isDir());
        QVERIFY(QDir(file).isEmpty());
    } else if (kind == "link") {
        QCOMPARE(QFileInfo(file).symLinkTarget(), w.path("gone"));
        QVERIFY(!QFileInfo::exists(w.path("gone")));
    } else {
        QCOMPARE(Window::read(file), contents);
    }
}

// A second Copy, after a row was checked, writes the list anew.
void TestCopyList::secondCopyRefreshes()
{
    Window w;
    const QString file = w.path("deploy/tool.json");
    QVERIFY(closesAfter(w.press("deploy/tool"), "Module list written to " + file));
    QVERIFY(listed(readList(file), w.path("other/libfoo.so")).value("target").isNull());

    w.foo->setCheckState(0, Qt::Checked);
    const QStringList lines = w.press("deploy/tool");
    QVERIFY2(lines.size() >= 2 && lines[lines.size() - 2] == "Module list written to " + file
                 && lines.last().startsWith("Copied 1 files ")
                 && lines.last().endsWith(": 3 already there, 0 failed"),
             qPrintable(lines.join('\n')));
    const QJsonObject foo = listed(readList(file), w.path("other/libfoo.so"));
    QCOMPARE(foo.value("checked").toBool(), true);
    QCOMPARE(foo.value("target").toString(), QString("libfoo.so"));
    QVERIFY(QFileInfo(w.path("deploy/tool/libfoo.so")).isFile());
}

QTEST_MAIN(TestCopyList)
#include "test_copy_list.moc"
