// Update against a real program: the three ways to settle the target, the
// failure lines, and the tree with its groups and default check states.

#include "probe.h"
#include "testutil.h"

#include <QtTest>

namespace {

bool copyExecutable(const QString &from, const QString &to)
{
    QDir().mkpath(QFileInfo(to).path());
    return QFile::copy(from, to)
        && QFile::setPermissions(to, QFile::permissions(from) | QFileDevice::ExeOwner);
}

} // namespace

class TestUpdate : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void startedByRun();
    void foundByName();
    void startedByUpdate();
    void failures_data();
    void failures();
    void treeAndDefaults();
    void pluginsFolderNotTheProgramsNamed();

private:
    // A copy of the fixture under a name no other test uses.
    QString uniqueTarget(const QString &folder);

    QTemporaryDir *dir = nullptr;
    MyWidget *w = nullptr;
    Ui::Form *ui = nullptr;
    QProcess outside;
};

void TestUpdate::init()
{
    dir = new QTemporaryDir;
    QDir::setCurrent(dir->path());
    w = new MyWidget;
    ui = MyWidgetProbe::ui(*w);
    qunsetenv("FIXTURE_LOAD");
}

void TestUpdate::cleanup()
{
    outside.kill();
    outside.waitForFinished();
    delete w;
    qunsetenv("FIXTURE_LOAD");
    QDir::setCurrent(QDir::tempPath());
    delete dir;
}

QString TestUpdate::uniqueTarget(const QString &folder)
{
    const QString path = QDir(dir->path()).canonicalPath() + '/' + folder + "/vt"
        + QString::number(QCoreApplication::applicationPid()) + QFileInfo(dir->path()).fileName();
    return copyExecutable(FIXTURE_TARGET_PATH, path) ? path : QString();
}

void TestUpdate::startedByRun()
{
    ui->lineEditName->setText(FIXTURE_TARGET_PATH);
    QTest::mouseClick(ui->pushButtonRun, Qt::LeftButton);
    QTRY_VERIFY(MyWidgetProbe::processRunning(*w));
    QTRY_VERIFY(MyWidgetProbe::process(*w)->canReadLine()); // "ready"

    ui->lineEditName->setText("/no/such/program"); // not even read now
    QTest::mouseClick(ui->pushButtonUpdate, Qt::LeftButton);
    const QStringList all = messageLines(ui);
    QCOMPARE(all.size(), 2);
    QVERIFY(all.at(1).startsWith("Found "));
    QCOMPARE(ui->treeWidget->topLevelItemCount(), 4);
    QStringList every;
    for (int i = 0; i < 4; ++i)
        every << rows(ui->treeWidget->topLevelItem(i));
    QCOMPARE(all.at(1), QString("Found %1 modules").arg(every.size()));
    QVERIFY(every.contains(QFileInfo(FIXTURE_TARGET_PATH).canonicalFilePath()));
    QVERIFY(every.contains(QFileInfo(FIXTURE_BLANK_PATH).canonicalFilePath()));
}

void TestUpdate::foundByName()
{
    const QString target = uniqueTarget("app");
    QVERIFY(!target.isEmpty());
    outside.start(target, QStringList());
    QVERIFY(outside.waitForReadyRead(10000));

    ui->lineEditName->setText(target);
    QTest::mouseClick(ui->pushButtonUpdate, Qt::LeftButton);
    const QStringList all = messageLines(ui);
    QCOMPARE(all.size(), 1); // nothing started, no waiting
    QVERIFY(all.first().startsWith("Found "));
    QVERIFY(!MyWidgetProbe::processRunning(*w));
    // Before any Run there is no system folder; on Linux the base system
    // (the C library and its family) is System all the same, nothing else.
    const QStringList system = rows(ui->treeWidget->topLevelItem(2));
#ifdef Q_OS_LINUX
    QVERIFY(!system.isEmpty());
    for (const QString &path : system)
        QVERIFY2(QFileInfo(path).fileName().startsWith("libc.so")
                     || QFileInfo(path).fileName().startsWith("ld-linux")
                     || QFileInfo(path).fileName().startsWith("libm.so")
                     || QFileInfo(path).fileName().startsWith("libgcc_s")
                     || QFileInfo(path).fileName().startsWith("libstdc++"),
                 qPrintable(path));
#else
    QCOMPARE(system.size(), 0);
#endif
    QCOMPARE(rows(ui->treeWidget->topLevelItem(3)).first(), target);
}

void TestUpdate::startedByUpdate()
{
    const QString target = uniqueTarget("app");
    ui->lineEditName->setText(target);
    QTest::mouseClick(ui->pushButtonUpdate, Qt::LeftButton);
    const QStringList all = messageLines(ui);
    QCOMPARE(all.size(), 3);
    QCOMPARE(all.at(0), "Process \"" + QFileInfo(target).fileName()
                            + "\" not found in current processes");
    QCOMPARE(all.at(1), QString("Process started"));
    QVERIFY(all.at(2).startsWith("Found "));
    QVERIFY(MyWidgetProbe::processRunning(*w));
    // The libraries it loads after its start are there: it was waited for.
    QStringList every;
    for (int i = 0; i < 4; ++i)
        every << rows(ui->treeWidget->topLevelItem(i));
    QVERIFY(every.contains(QFileInfo(FIXTURE_PLUGIN_PATH).canonicalFilePath()));
    QVERIFY(ui->treeWidget->topLevelItem(2)->childCount() > 0); // System, after Run
}

void TestUpdate::failures_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("empty name")
        << "" << QStringList{"Executable file not exist",
                             "Process \"\" not found in current processes", "No program defined"};
    QTest::newRow("missing file") << "/no/such/vantrell-target"
                                  << QStringList{"Executable file not exist",
                                                 "Process \"vantrell-target\" not found in current "
                                                 "processes",
                                                 "*"};
}

void TestUpdate::failures()
{
    QFETCH(QString, name);
    QFETCH(QStringList, expected);

    ui->lineEditName->setText(name);
    QTest::mouseClick(ui->pushButtonUpdate, Qt::LeftButton);
    const QStringList all = messageLines(ui);
    QCOMPARE(all.size(), expected.size());
    for (int i = 0; i < all.size(); ++i)
        QCOMPARE(all.at(i), expected.at(i) == "*" ? MyWidgetProbe::process(*w)->errorString()
                                                  : expected.at(i));
    QCOMPARE(ui->treeWidget->topLevelItemCount(), 0);
}

void TestUpdate::treeAndDefaults()
{
    // A Qt installation of the test's own: lib/ and plugins/<kind>/, plus a
    // MySQL client library outside of it.
    const QString root = QDir(dir->path()).canonicalPath();
    QVERIFY(QDir(root).mkpath("qt/lib") && QDir(root).mkpath("qt/plugins/imageformats")
            && QDir(root).mkpath("elsewhere"));
    QVERIFY(QFile::copy(FIXTURE_CORE_PATH, root + "/qt/lib/libfixturecore.so"));
    QVERIFY(QFile::copy(FIXTURE_PLUGIN_PATH, root + "/qt/plugins/imageformats/libfixtureplugin.so"));
    QVERIFY(QFile::copy(FIXTURE_BLANK_PATH, root + "/elsewhere/libmariadb.so.3"));
    qputenv("FIXTURE_LOAD", (root + "/qt/plugins/imageformats/libfixtureplugin.so:" + root
                             + "/elsewhere/libmariadb.so.3")
                                .toUtf8());
    const QString target = uniqueTarget("app");
    ui->lineEditName->setText(target);
    ui->lineEditBin->setText(root + "/qt/lib/"); // a trailing separator changes nothing
    ui->lineEditPlugins->setText(root + "/qt/plugins");
    ui->checkBoxAddBin->setCheckState(Qt::Checked); // the libraries come from qt/lib

    QTest::mouseClick(ui->pushButtonUpdate, Qt::LeftButton);
    QTreeWidget *tree = ui->treeWidget;
    QCOMPARE(tree->topLevelItemCount(), 4);
    QCOMPARE(tree->columnCount(), 1);
    const QStringList names = {"Bin", "Plugins", "System", "Other"};
    for (int i = 0; i < 4; ++i)
        QCOMPARE(tree->topLevelItem(i)->text(0), names.at(i));
    QTreeWidgetItem *bin = tree->topLevelItem(0), *plugins = tree->topLevelItem(1),
                    *system = tree->topLevelItem(2), *other = tree->topLevelItem(3);
    QCOMPARE(MyWidgetProbe::itemPlugins(*w), plugins);

    QCOMPARE(rows(bin), QStringList{root + "/qt/lib/libfixturecore.so"});
    QCOMPARE(rows(plugins), QStringList{root + "/qt/plugins/imageformats/libfixtureplugin.so"});
    // A sanitizer build loads its run-time libraries into every program: they
    // are no part of the fixture.
    QStringList others = rows(other);
    const QStringList sanitizerRuntime = others.filter(QRegularExpression("/lib(a|ub)san\\.so"));
    for (const QString &path : sanitizerRuntime)
        others.removeOne(path);
    QCOMPARE(others, (QStringList{target, root + "/elsewhere/libmariadb.so.3"}));
    QVERIFY(rows(system).filter("/libc.so.6").size() == 1);
    for (const QString &path : rows(system))
        QVERIFY2(path.startsWith(MyWidgetProbe::systemRoot(*w) + '/'), qPrintable(path));

    // Bin and Plugins checked and expanded; Other partially checked and
    // expanded for its MySQL library (and, in a sanitizer build, for the
    // run-time libraries the program needs); System untouched and collapsed.
    QCOMPARE(bin->checkState(0), Qt::Checked);
    QCOMPARE(plugins->checkState(0), Qt::Checked);
    QCOMPARE(other->checkState(0), Qt::PartiallyChecked);
    QCOMPARE(system->checkState(0), Qt::Unchecked);
    QVERIFY(bin->isExpanded() && plugins->isExpanded() && other->isExpanded());
    QVERIFY(!system->isExpanded());
    QCOMPARE(bin->child(0)->checkState(0), Qt::Checked);
    QCOMPARE(plugins->child(0)->checkState(0), Qt::Checked);
    for (int i = 0; i < other->childCount(); ++i)
        QCOMPARE(other->child(i)->checkState(0),
                 other->child(i)->text(0).endsWith("/libmariadb.so.3")
                         || sanitizerRuntime.contains(other->child(i)->text(0))
                     ? Qt::Checked
                     : Qt::Unchecked);
    for (int i = 0; i < system->childCount(); ++i)
        QCOMPARE(system->child(i)->checkState(0), Qt::Unchecked);

    // Rows hold their path and check state, nothing else.
    QTreeWidgetItem *row = bin->child(0);
    QVERIFY(row->flags() & Qt::ItemIsUserCheckable);
    QVERIFY(!(row->flags() & Qt::ItemIsAutoTristate));
    QCOMPARE(row->childCount(), 0);
    QVERIFY(row->toolTip(0).isEmpty() && row->icon(0).isNull());

    // A second Update rebuilds the tree: the user's changes are gone.
    bin->setCheckState(0, Qt::Unchecked);
    QTest::mouseClick(ui->pushButtonUpdate, Qt::LeftButton);
    QCOMPARE(tree->topLevelItemCount(), 4);
    QCOMPARE(tree->topLevelItem(0)->checkState(0), Qt::Checked);
}

#ifdef GUI_APP5_PATH
// An empty folder typed into the plugins field: Update names the folder the
// program loaded its plugins from in one line.
void TestUpdate::pluginsFolderNotTheProgramsNamed()
{
    const QString lib = "/usr/lib/x86_64-linux-gnu";
    if (!QFileInfo(lib + "/qt5/plugins/platforms").isDir())
        QSKIP("the distribution's Qt 5 is not installed here");
    const QString empty = QDir(dir->path()).canonicalPath() + "/empty";
    QVERIFY(QDir().mkpath(empty));
    qputenv("GUI_APP_STAY", "1");
    ui->lineEditName->setText(GUI_APP5_PATH);
    ui->lineEditBin->setText(lib);
    ui->lineEditPlugins->setText(empty);
    QTest::mouseClick(ui->pushButtonRun, Qt::LeftButton);
    qunsetenv("GUI_APP_STAY");
    QTRY_VERIFY(MyWidgetProbe::processRunning(*w));
    QTRY_VERIFY(MyWidgetProbe::process(*w)->canReadLine()); // "gui": its plugin is loaded

    QTest::mouseClick(ui->pushButtonUpdate, Qt::LeftButton);
    const QStringList lines = messageLines(ui).filter("the program loaded");
    QCOMPARE(lines, QStringList{"the program loaded its Qt plugins from " + lib
                                + "/qt5/plugins, not from the plugins folder " + empty});
}
#else
void TestUpdate::pluginsFolderNotTheProgramsNamed()
{
    QSKIP("no Qt GUI program of the tests' own here");
}
#endif

QTEST_MAIN(TestUpdate)
#include "test_update.moc"
