// The Copy button on real files: a module tree built here the way Update
// builds it, rows pointing at files in a temporary folder, the real button
// pressed.

#include "probe.h"
#include "treesnapshot.h"

#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <unistd.h>

namespace {

// A module of the standard tree: where it lies under the test folder, its
// group, and where it lands under the destination root.
struct Module
{
    QString source;
    ModuleGroup group;
    QString target;
};

const QVector<Module> standardModules = {
    {"qt/bin/libQt5Core.so.5", Bin, "libQt5Core.so.5"},
    {"qt/bin/libQt5Gui.so.5", Bin, "libQt5Gui.so.5"},
    {"qt/plugins/platforms/libqxcb.so", Plugins, "platforms/libqxcb.so"},
    {"qt/plugins/imageformats/libqjpeg.so", Plugins, "imageformats/libqjpeg.so"},
    {"sys/libc.so.6", System, "libc.so.6"},
    {"other/libfoo.so", Other, "libfoo.so"},
    {"other/libmysqlclient.so", Other, "libmysqlclient.so"},
};

const QString executable = "app/tool.debug";

// The Copy window over a fresh test folder, which is also the current
// directory (the window keeps its settings there).
class Deployment
{
public:
    Deployment()
    {
        QVERIFY(work.isValid());
        QVERIFY(QDir::setCurrent(work.path()));
        const int modes[] = {0644, 0640, 0755, 0600, 0444, 0750, 0604};
        int i = 0;
        for (const Module &module : standardModules) {
            QVERIFY(writeFile(path(module.source), pattern(module.source, 5000 + 1000 * i),
                              modes[i]));
            ++i;
        }
        QVERIFY(writeFile(path(executable), pattern("tool", 300000), 0755));

        window = std::make_unique<MyWidget>();
        ui = MyWidgetProbe::ui(*window);
        ui->lineEditName->setText(path(executable));
        ui->lineEditBin->setText(path("qt/bin"));
        ui->lineEditPlugins->setText(path("qt/plugins"));
        const char *names[] = {"Bin", "Plugins", "System", "Other"};
        for (int g = 0; g < 4; ++g) {
            groups[g] = new MyTreeWidgetItem(ui->treeWidget);
            groups[g]->setFlags(groups[g]->flags() | Qt::ItemIsUserCheckable);
            groups[g]->setText(0, names[g]);
            groups[g]->setCheckState(0, Qt::Unchecked);
        }
        MyWidgetProbe::setGroupItems(*window, groups[Bin], groups[Plugins], groups[System],
                                     groups[Other]);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    }

    QString path(const QString &relative) const { return work.filePath(relative); }

    // A module row the way Update makes it: attached first, then checked.
    MyTreeWidgetItem *addRow(ModuleGroup group, const QString &modulePath,
                             Qt::CheckState state = Qt::Checked)
    {
        auto *row = new MyTreeWidgetItem;
        row->setFlags(row->flags() | Qt::ItemIsUserCheckable);
        row->setText(0, modulePath);
        groups[group]->addChild(row);
        row->setCheckState(0, state);
        return row;
    }

    void addStandardRows()
    {
        for (const Module &module : standardModules)
            addRow(module.group, path(module.source));
    }

    void press(const QString &destination)
    {
        ui->lineEditTo->setText(destination);
        QTest::mouseClick(ui->pushButtonCopy, Qt::LeftButton);
    }

    // The lines of the message list, less Copy's closing lines (summaries())
    // and the lines that say where its module list went (tests/app's
    // test_copy_list checks the list).
    QStringList messages() const
    {
        QStringList lines;
        for (int i = 0; i < ui->listWidget->count(); ++i) {
            const QString text = ui->listWidget->item(i)->text();
            if (!text.startsWith("Copied ") && !text.startsWith("Module list written to "))
                lines << text;
        }
        return lines;
    }

    QStringList summaries() const
    {
        QStringList lines;
        for (int i = 0; i < ui->listWidget->count(); ++i)
            if (ui->listWidget->item(i)->text().startsWith("Copied "))
                lines << ui->listWidget->item(i)->text();
        return lines;
    }

    // What the destination folder should hold: the given modules at their
    // targets (plus folders), and the executable when asked. On Linux a
    // press that copied the executable also writes qt.conf beside it.
    QMap<QString, QByteArray> expected(const QVector<Module> &modules, bool withExecutable,
                                       bool executableCopied = true) const
    {
        QMap<QString, QByteArray> entries;
        for (const Module &module : modules) {
            entries.insert(module.target, readAll(path(module.source)));
            if (module.target.contains('/'))
                entries.insert(QFileInfo(module.target).path(), "<dir>");
        }
        if (withExecutable)
            entries.insert("tool.debug", readAll(path(executable)));
#ifdef Q_OS_LINUX
        if (withExecutable && executableCopied)
            entries.insert("qt.conf", "[Paths]\nPrefix = .\nPlugins = .\n");
#else
        Q_UNUSED(executableCopied)
#endif
        return entries;
    }

    static QByteArray readAll(const QString &file)
    {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // The test folder without the destination root, its module list beside
    // it and the folders above it.
    QMap<QString, QByteArray> outside(const QString &root) const
    {
        const QString rel = QDir(work.path()).relativeFilePath(QDir::cleanPath(path(root)));
        auto all = snapshot(work.path());
        all.remove(rel + ".json");
        for (auto it = all.begin(); it != all.end();) {
            const bool inRoot = it.key() == rel || it.key().startsWith(rel + '/');
            const bool aboveRoot = it.value() == "<dir>" && rel.startsWith(it.key() + '/');
            it = inRoot || aboveRoot ? all.erase(it) : it + 1;
        }
        return all;
    }

    QTemporaryDir work;
    std::unique_ptr<MyWidget> window;
    Ui::Form *ui = nullptr;
    MyTreeWidgetItem *groups[4] = {};
};

QStringList sources()
{
    QStringList paths;
    for (const Module &module : standardModules)
        paths << module.source;
    return paths;
}

QString line(const QString &module, const QString &root)
{
    return "Can not copy file: " + module + " to " + root;
}

} // namespace

class TestCopyButton : public QObject
{
    Q_OBJECT

private slots:
    void layout_data();
    void layout();
    void sameFolder_data();
    void sameFolder();
    void secondPress();
    void secondPressSameFiles();
    void rowNotCopied_data();
    void rowNotCopied();
    void onlyCheckedRows();
    void pluginsFieldChanged_data();
    void pluginsFieldChanged();
    void unwritableDestination_data();
    void unwritableDestination();
    void emptyTree();
    void emptyRoot_data();
    void emptyRoot();
    void qmlRowsDeployWhole();
};

void TestCopyButton::layout_data()
{
    QTest::addColumn<QString>("destination"); // "<work>" is the test folder
    QTest::addColumn<QString>("root");        // relative to the test folder

    QTest::newRow("relative, with parents") << "out/<BaseName>" << "out/tool";
    QTest::newRow("absolute, trailing separator") << "<work>/a/b/<BaseName>/" << "a/b/tool";
    QTest::newRow("below the executable folder") << "<ExeDir>/deploy" << "app/deploy";
}

void TestCopyButton::layout()
{
    QFETCH(QString, destination);
    QFETCH(QString, root);

    Deployment d;
    d.addStandardRows();
    const auto before = d.outside(root);
    d.press(destination.replace("<work>", d.work.path()));

    QCOMPARE(d.messages(), QStringList());
    QCOMPARE(snapshot(d.path(root)), d.expected(standardModules, true));
    QCOMPARE(d.outside(root), before);
    QVERIFY(QFileInfo(d.path(root + ".json")).isFile());
    for (const Module &module : standardModules)
        QCOMPARE(fileMode(d.path(root + '/' + module.target)), fileMode(d.path(module.source)));
    QCOMPARE(fileMode(d.path(root + "/tool.debug")), 0755);
}

void TestCopyButton::sameFolder_data()
{
    QTest::addColumn<QString>("destination");

    QTest::newRow("empty field") << "";
    QTest::newRow("ExeDir") << "<ExeDir>";
    QTest::newRow("trailing separator") << "<work>/app/";
    QTest::newRow("two separators") << "<work>/app//";
    QTest::newRow("dot-dot step") << "<work>/app/../app";
    QTest::newRow("symbolic link") << "<work>/link";
}

// The executable folder named any way: the executable stays as it is, the
// modules land next to it.
void TestCopyButton::sameFolder()
{
    QFETCH(QString, destination);

    Deployment d;
    QVERIFY(QFile::link(d.path("app"), d.path("link")));
    d.addStandardRows();
    const auto before = d.outside("app");
    d.press(destination.replace("<work>", d.work.path()));

    QCOMPARE(d.messages(), QStringList());
    QCOMPARE(snapshot(d.path("app")), d.expected(standardModules, true, false));
    // The module list goes beside the folder as named: the link's.
    auto after = d.outside("app");
    after.remove("link.json");
    QCOMPARE(after, before);
}

void TestCopyButton::secondPress()
{
    Deployment d;
    d.addStandardRows();
    d.addRow(Other, d.path("sys/libc.so.6"), Qt::Unchecked);
    d.press("out");
    QCOMPARE(d.messages(), QStringList());
    const auto first = snapshot(d.path("out"));

    // New contents in every source: the second press must not carry them.
    const QStringList changed = sources() << executable;
    for (const QString &source : changed) {
        QVERIFY(QFile::remove(d.path(source)));
        QVERIFY(writeFile(d.path(source), "changed", 0600));
    }
    d.press("out");

    // What is there differs from what this press would write: each keeps
    // its failure line, and one line counts them.
    QStringList lines{line(d.path(executable), "out")};
    for (const Module &module : standardModules)
        lines << line(d.path(module.source), "out");
    lines << "Not overwritten: 8 files in out differ from their sources";
    QCOMPARE(d.messages(), lines);
    QCOMPARE(d.summaries().last(), "Copied 0 files (0.0 MB) into out: 0 already there, 8 failed");
    QCOMPARE(snapshot(d.path("out")), first);
}

// A second press into a complete folder: every file is already there as
// this press would write it, and no line says otherwise.
void TestCopyButton::secondPressSameFiles()
{
    Deployment d;
    d.addStandardRows();
    d.press("out");
    QCOMPARE(d.messages(), QStringList());
    QCOMPARE(d.summaries(), QStringList{"Copied 8 files (0.3 MB) into out: 0 already there, 0 failed"});
    const auto first = snapshot(d.path("out"));

    d.press("out");
    QCOMPARE(d.messages(), QStringList());
    QCOMPARE(d.summaries().last(), "Copied 0 files (0.0 MB) into out: 8 already there, 0 failed");
    QCOMPARE(snapshot(d.path("out")), first);
}

void TestCopyButton::rowNotCopied_data()
{
    QTest::addColumn<int>("group");
    QTest::addColumn<QString>("row"); // "<work>" is the test folder

    QTest::newRow("missing file") << int(Bin) << "<work>/qt/bin/libgone.so.5";
    QTest::newRow("a folder") << int(Bin) << "<work>/qt/bin";
    QTest::newRow("named ..") << int(Bin) << "<work>/qt/bin/..";
    QTest::newRow("named .") << int(Other) << "<work>/other/.";
    QTest::newRow("no file name") << int(System) << "<work>/sys/";
    QTest::newRow("empty text") << int(Other) << "";
    QTest::newRow("plugin missing") << int(Plugins) << "<work>/qt/plugins/platforms/libgone.so";
    QTest::newRow("plugin named ..") << int(Plugins) << "<work>/qt/plugins/platforms/..";
    QTest::newRow("plugins folder itself") << int(Plugins) << "<work>/qt/plugins/.";
}

// A row that cannot be copied gets its line; the rows after it are copied,
// and nothing lands outside the root.
void TestCopyButton::rowNotCopied()
{
    QFETCH(int, group);
    QFETCH(QString, row);

    Deployment d;
    const QString text = row.replace("<work>", d.work.path());
    bool added = false;
    for (const Module &module : standardModules) {
        d.addRow(module.group, d.path(module.source));
        if (module.group == group && !added) { // after the group's first module
            d.addRow(ModuleGroup(group), text);
            added = true;
        }
    }
    const auto before = d.outside("out");
    d.press("out");

    QCOMPARE(d.messages(), QStringList{line(text, "out")});
    QCOMPARE(snapshot(d.path("out")), d.expected(standardModules, true));
    QCOMPARE(d.outside("out"), before);
}

// Only rows in state Checked count; a group's own state plays no part.
void TestCopyButton::onlyCheckedRows()
{
    Deployment d;
    // Bin: all rows checked, the group itself unchecked behind its back.
    d.addRow(Bin, d.path("qt/bin/libQt5Core.so.5"));
    d.addRow(Bin, d.path("qt/bin/libQt5Gui.so.5"));
    d.groups[Bin]->QTreeWidgetItem::setData(0, Qt::CheckStateRole, int(Qt::Unchecked));
    // System: its row unchecked, the group itself checked behind its back.
    d.addRow(System, d.path("sys/libc.so.6"), Qt::Unchecked);
    d.groups[System]->QTreeWidgetItem::setData(0, Qt::CheckStateRole, int(Qt::Checked));
    // Other: rows of every state; the group becomes partially checked.
    d.addRow(Other, d.path("other/libfoo.so"), Qt::PartiallyChecked);
    d.addRow(Other, d.path("other/libmysqlclient.so"), Qt::Checked);
    d.addRow(Other, d.path("qt/plugins/platforms/libqxcb.so"), Qt::Unchecked);
    QCOMPARE(d.groups[Other]->checkState(0), Qt::PartiallyChecked);
    d.press("out");

    QCOMPARE(d.messages(), QStringList());
    QCOMPARE(snapshot(d.path("out")),
             d.expected({standardModules[0], standardModules[1], standardModules[6]}, true));
}

void TestCopyButton::pluginsFieldChanged_data()
{
    QTest::addColumn<QString>("plugins"); // "<work>" is the test folder
    QTest::addColumn<QStringList>("targets"); // of the three plugin rows

    const QStringList flat{"libqxcb.so", "libqjpeg.so", "libdirect.so"};
    QTest::newRow("unchanged") << "<work>/qt/plugins"
                               << QStringList{"platforms/libqxcb.so", "imageformats/libqjpeg.so",
                                              "libdirect.so"};
    QTest::newRow("relative") << "qt/plugins"
                              << QStringList{"platforms/libqxcb.so", "imageformats/libqjpeg.so",
                                             "libdirect.so"};
    QTest::newRow("cleared") << "" << flat;
    QTest::newRow("bin folder") << "<work>/qt/bin" << flat;
    QTest::newRow("a plugin folder") << "<work>/qt/plugins/platforms" << flat;
    QTest::newRow("below a plugin folder") << "<work>/qt/plugins/platforms/x/y" << flat;
    QTest::newRow("elsewhere") << "/nonexistent/plugins" << flat;
    QTest::newRow("Qt folder") << "<work>/qt"
                               << QStringList{"plugins/platforms/libqxcb.so",
                                              "plugins/imageformats/libqjpeg.so",
                                              "plugins/libdirect.so"};
}

// The plugins field as it reads at the press decides the sub-folders; a
// plugin that has none below it goes flat, never outside the root.
void TestCopyButton::pluginsFieldChanged()
{
    QFETCH(QString, plugins);
    QFETCH(QStringList, targets);

    Deployment d;
    QVERIFY(writeFile(d.path("qt/plugins/libdirect.so"), "direct"));
    const QVector<Module> modules = {
        {"qt/plugins/platforms/libqxcb.so", Plugins, targets[0]},
        {"qt/plugins/imageformats/libqjpeg.so", Plugins, targets[1]},
        {"qt/plugins/libdirect.so", Plugins, targets[2]},
    };
    for (const Module &module : modules)
        d.addRow(module.group, d.path(module.source));
    d.ui->lineEditPlugins->setText(plugins.replace("<work>", d.work.path()));
    const auto before = d.outside("out/deploy");
    d.press("out/deploy");

    QCOMPARE(d.messages(), QStringList());
    auto expected = d.expected(modules, true);
    if (targets[0].startsWith("plugins/"))
        expected.insert("plugins", "<dir>");
    QCOMPARE(snapshot(d.path("out/deploy")), expected);
    QCOMPARE(d.outside("out/deploy"), before);
}

void TestCopyButton::unwritableDestination_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QStringList>("failing"); // modules with a line

    QTest::newRow("root under a file") << "file" << QStringList();
    QTest::newRow("read-only root") << "read-only" << sources();
    QTest::newRow("plugin folder is a file")
        << "platforms" << QStringList{"qt/plugins/platforms/libqxcb.so"};
}

void TestCopyButton::unwritableDestination()
{
    QFETCH(QString, setup);
    QFETCH(QStringList, failing);
    if (setup == "read-only" && ::geteuid() == 0)
        QSKIP("root writes into read-only folders; test_copyfile covers them as user nobody");

    Deployment d;
    d.addStandardRows();
    QString root = "out";
    if (setup == "file") {
        QVERIFY(writeFile(d.path("out"), "a file"));
        root = "out/tool";
    } else if (setup == "read-only") {
        QVERIFY(QDir().mkpath(d.path("out")));
        QVERIFY(QFile::setPermissions(d.path("out"), QFile::ReadOwner | QFile::ExeOwner));
    } else {
        QVERIFY(writeFile(d.path("out/platforms"), "a file"));
    }
    const auto before = snapshot(d.work.path());
    d.press(root);

    // A root that can not be made gives one line and nothing else.
    QStringList lines;
    for (const QString &module : failing)
        lines << line(d.path(module), root);
    if (setup == "file")
        lines << "Can not create the destination folder " + root;
    QCOMPARE(d.messages(), lines);
    if (setup == "file")
        QCOMPARE(d.summaries(), QStringList());
    QFile::setPermissions(d.path("out"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    if (setup == "platforms") {
        QVector<Module> copied = standardModules;
        copied.remove(2);
        auto expected = d.expected(copied, true);
        expected.insert("platforms", "a file");
        QCOMPARE(snapshot(d.path("out")), expected);
    } else {
        // A root that could not be made gets no list either; beside a
        // read-only one the list is written.
        auto after = snapshot(d.work.path());
        if (setup == "read-only")
            after.remove("out.json");
        QCOMPARE(after, before);
    }
}

// Before any Update: the root is made and the executable copied, silently.
void TestCopyButton::emptyTree()
{
    Deployment d;
    d.ui->treeWidget->clear();
    MyWidgetProbe::setGroupItems(*d.window, nullptr, nullptr, nullptr, nullptr);
    d.press("<ExeDir>/../x/y/<BaseName>");

    QCOMPARE(d.messages(), QStringList());
    QCOMPARE(snapshot(d.path("x/y/tool")), d.expected({}, true));
}

void TestCopyButton::emptyRoot_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("empty name") << QString();
    QTest::newRow("executable named .app") << "gone/.app";
}

// "<BaseName>" of an executable without a base name resolves to an empty
// root: nothing is copied and one line says why. (Only rows that could not
// land outside the test folder even without that rule: a plugin, which would
// go below the current folder, and a missing library.)
void TestCopyButton::emptyRoot()
{
    QFETCH(QString, name);

    Deployment d;
    d.ui->lineEditName->setText(name.isEmpty() ? name : d.path(name));
    d.addRow(Plugins, d.path("qt/plugins/platforms/libqxcb.so"));
    d.addRow(Bin, d.path("qt/bin/libmissing.so"));
    const auto before = snapshot(d.work.path());
    d.press("<BaseName>");

    QCOMPARE(d.messages(), QStringList{"Destination is empty: nothing copied"});
    QCOMPARE(snapshot(d.work.path()), before);
}

// A QML row brings its module folder and the plugin-less module its qmldir
// depends on into <root>/qml; a second press finds the plugin there.
void TestCopyButton::qmlRowsDeployWhole()
{
    Deployment d;
    QVERIFY(writeFile(d.path("qt/qml/My/Shapes/qmldir"), "module My.Shapes\nplugin shapes\ndepends My.Theme 1.0\n"));
    QVERIFY(writeFile(d.path("qt/qml/My/Shapes/libshapes.so"), "plugin"));
    QVERIFY(writeFile(d.path("qt/qml/My/Shapes/Circle.qml"), "Item {}"));
    QVERIFY(writeFile(d.path("qt/qml/My/Theme/qmldir"), "module My.Theme\n"));
    QVERIFY(writeFile(d.path("qt/qml/My/Theme/Palette.qml"), "QtObject {}"));
    auto *qml = new MyTreeWidgetItem;
    qml->setFlags(qml->flags() | Qt::ItemIsUserCheckable);
    qml->setText(0, "QML");
    d.ui->treeWidget->insertTopLevelItem(2, qml);
    MyWidgetProbe::setQmlItem(*d.window, qml);
    auto *row = new MyTreeWidgetItem;
    row->setFlags(row->flags() | Qt::ItemIsUserCheckable);
    row->setText(0, d.path("qt/qml/My/Shapes/libshapes.so"));
    qml->addChild(row);
    row->setCheckState(0, Qt::Checked);

    d.press(d.path("out"));
    QCOMPARE(d.messages(), QStringList());
    const auto deployed = snapshot(d.path("out"));
    for (const char *file : {"qml/My/Shapes/qmldir", "qml/My/Shapes/libshapes.so",
                             "qml/My/Shapes/Circle.qml", "qml/My/Theme/qmldir",
                             "qml/My/Theme/Palette.qml"})
        QVERIFY2(deployed.contains(file), file);
    QVERIFY(!deployed.contains("libshapes.so"));

    // The second press finds every file the first copied there, each once:
    // the executable and the five files of the two modules.
    QVERIFY2(d.summaries().last().startsWith("Copied 6 files "), qPrintable(d.summaries().last()));
    d.press(d.path("out"));
    QCOMPARE(d.messages(), QStringList());
    QVERIFY2(d.summaries().last().startsWith("Copied 0 files ")
                 && d.summaries().last().endsWith(": 6 already there, 0 failed"),
             qPrintable(d.summaries().last()));
    QCOMPARE(snapshot(d.path("out")), deployed);
}

QTEST_MAIN(TestCopyButton)
#include "test_copy_button.moc"
