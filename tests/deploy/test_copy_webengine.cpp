// The window's Copy deploys Qt WebEngine whole: when QtWebEngineCore is
// checked, its helper, resources and locales come along from the folders
// the Qt of the bin field was configured with, though no run read them. A Qt
// laid out as the installer lays it out, made of the test's fixtures.

#include "probe.h"

#include <QtTest>

class TestCopyWebEngine : public QObject
{
    Q_OBJECT
private slots:
    void copyBringsWebEngine_data();
    void copyBringsWebEngine();
};

namespace {

// QFile::copy refuses an existing target, so a path can be placed only once. A folder that mkpath
// cannot make surfaces as a failed copy.
bool place(const QString &from, const QString &to)
{
    QDir().mkpath(QFileInfo(to).path());
    return QFile::copy(from, to) && QFile::setPermissions(to, QFile::permissions(from));
}

bool write(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    // A failed open, an error (-1) or a short count all give false.
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

QStringList messages(Ui::Form *ui)
{
    QStringList lines;
    for (int i = 0; i < ui->listWidget->count(); ++i)
        lines << ui->listWidget->item(i)->text();
    return lines;
}

} // namespace

// QtTest calls this first, then runs copyBringsWebEngine once per row. The second row is the
// control: the same files lie on disk, but none may be deployed.
void TestCopyWebEngine::copyBringsWebEngine_data()
{
    QTest::addColumn<bool>("webEngineChecked");
    QTest::newRow("QtWebEngineCore checked") << true;
    QTest::newRow("QtWebEngineCore not checked") << false;
}

void TestCopyWebEngine::copyBringsWebEngine()
{
    QFETCH(bool, webEngineChecked);
    QTemporaryDir tmp;
    // Resolves symbolic links in the temporary path, so the paths built from root start out
    // canonical.
    const QString root = QDir(tmp.path()).canonicalPath();
    const QString qt = root + "/Qt/5.15.2/gcc_64";
    // QtCore: a library with the table of configured folders of a
    // relocatable Qt (no prefix written in) after its code.
    QVERIFY(place(FIXTURE_CORE_PATH, qt + "/lib/libQt5Core.so.5"));
    {
        // The inner block closes the file, so the appended bytes are flushed before Copy runs.
        QFile core(qt + "/lib/libQt5Core.so.5");
        QVERIFY(core.open(QIODevice::Append));
        static const char table[] = "\0\0doc\0include\0lib\0libexec\0bin\0plugins\0imports\0qml\0"
                                    ".\0.\0translations\0examples\0tests\0\0";
        // sizeof also counts the literal's closing zero. A call without a length would write
        // nothing, since the table begins with a zero byte.
        core.write(table, sizeof table);
    }
    QVERIFY(place(FIXTURE_BLANK_PATH, qt + "/lib/libQt5WebEngineCore.so.5"));
    QVERIFY(place(FIXTURE_TARGET_PATH, qt + "/libexec/QtWebEngineProcess"));
    QVERIFY(write(qt + "/resources/qtwebengine_resources.pak", "resources"));
    QVERIFY(write(qt + "/resources/qtwebengine_devtools_resources.pak", "devtools"));
    QVERIFY(write(qt + "/translations/qtwebengine_locales/de.pak", "de"));
    QVERIFY(write(qt + "/translations/qtwebengine_locales/en-US.pak", "en"));
    QVERIFY(QDir().mkpath(qt + "/plugins"));
    const QString program = root + "/app/browser";
    QVERIFY(place(FIXTURE_TARGET_PATH, program));
    const QString dest = root + "/deploy";

    MyWidget w;
    Ui::Form *ui = MyWidgetProbe::ui(w);
    ui->lineEditName->setText(program);
    ui->lineEditBin->setText(qt + "/lib");
    ui->lineEditPlugins->setText(qt + "/plugins");
    ui->lineEditTo->setText(dest);
    auto *bin = new MyTreeWidgetItem(ui->treeWidget);
    bin->setFlags(bin->flags() | Qt::ItemIsUserCheckable);
    bin->setText(0, "Bin");
    for (const QString name : {"libQt5Core.so.5", "libQt5WebEngineCore.so.5"}) {
        auto *row = new MyTreeWidgetItem;
        row->setFlags(row->flags() | Qt::ItemIsUserCheckable);
        row->setText(0, qt + "/lib/" + name);
        bin->addChild(row);
        // Set once the row has its parent. The || binds before the ?:, so with webEngineChecked
        // false libQt5Core.so.5 is still Checked and only libQt5WebEngineCore.so.5 is Unchecked.
        row->setCheckState(0, webEngineChecked || name == QLatin1String("libQt5Core.so.5")
                                  ? Qt::Checked
                                  : Qt::Unchecked);
    }
    // The tree was built by hand, so the window's group pointers must be set before the click; the
    // groups this test lacks are null.
    MyWidgetProbe::setGroupItems(w, bin, nullptr, nullptr, nullptr);
    QTest::mouseClick(ui->pushButtonCopy, Qt::LeftButton);

    const QStringList files{"libexec/QtWebEngineProcess", "resources/qtwebengine_resources.pak",
                            "resources/qtwebengine_devtools_resources.pak",
                            "translations/qtwebengine_locales/de.pak",
                            "translations/qtwebengine_locales/en-US.pak"};
    // The equality tests both ways: each file has to be there when QtWebEngineCore was checked and
    // absent when it was not.
    for (const QString &file : files)
        QVERIFY2(QFileInfo(dest + '/' + file).isFile() == webEngineChecked, qPrintable(file));
    // The 2 files are de.pak and en-US.pak, reported together on one line.
    QCOMPARE(messages(ui).filter("Qt WebEngine locales: 2 files").size(), webEngineChecked ? 1 : 0);
    if (!webEngineChecked)
        return;
    QVERIFY(QFileInfo(dest + "/libexec/QtWebEngineProcess").isExecutable());
    QFile conf(dest + "/libexec/qt.conf");
    QVERIFY(conf.open(QIODevice::ReadOnly));
    // The prefix is relative to the helper's folder: from deploy/libexec, .. leads to deploy,
    // where resources and translations lie.
    QVERIFY(conf.readAll().contains("Prefix = ..\n"));
    QFile locale(dest + "/translations/qtwebengine_locales/de.pak");
    QVERIFY(locale.open(QIODevice::ReadOnly));
    // en-US.pak holds other bytes, so mixed-up locales would show here.
    QCOMPARE(locale.readAll(), QByteArray("de"));
}

QTEST_MAIN(TestCopyWebEngine)
#include "test_copy_webengine.moc"
