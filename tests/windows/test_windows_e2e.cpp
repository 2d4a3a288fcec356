// The tool's job on Windows, end to end under Wine: a Qt program that loads
// an image-format plugin at run time is started by Update from Vantrell's
// window, with the Qt of the build as its Qt installation; Copy deploys it
// into <ExeDir>\deploy\<BaseName>; the deployed program, started with no Qt
// folder on its PATH, loads every Qt DLL and plugin from its own folder, as
// the platform layer's module list (Tool Help) shows. Once with the window
// in this process (to look at the tree), once with vantrell.exe itself,
// started with four arguments and driven by mouse clicks. The same with the
// folders typed as Windows users type them (any letter case, either
// separator), in the window and in vantrell-deploy.exe, which also deploys
// a console program, a program started by a launcher, and a program named
// bare in the current folder.

#include "probe.h"
#include "testutil.h"
#include "windowsdrive.h"

namespace {

// A path as typed with a lower-case drive letter and forward slashes.
QString lowerDriveSlashes(const QString &path)
{
    return QDir::fromNativeSeparators(path.left(1).toLower() + path.mid(1));
}

struct DeployRun
{
    int status = -1;
    QByteArray out, err;
};

// Runs vantrell-deploy.exe in folder with arguments, as a build script does;
// ends it and the processes named ending, when it does not end by itself.
DeployRun runDeploy(const QString &folder, const QStringList &arguments, const QString &ending)
{
    DeployRun run;
    QProcess cli;
    AtExit cleanUp{[&] {
        endProcessesNamed(ending);
        if (cli.state() != QProcess::NotRunning) {
            cli.kill();
            cli.waitForFinished();
        }
    }};
    cli.setWorkingDirectory(folder);
    cli.start(QDir::toNativeSeparators(DEPLOY_EXE), arguments);
    if (!cli.waitForFinished(120000))
        return run;
    run.status = cli.exitStatus() == QProcess::NormalExit ? cli.exitCode() : -1;
    run.out = cli.readAllStandardOutput();
    run.err = cli.readAllStandardError();
    return run;
}

// The group and path of every module of a --list file, and its two folders.
struct DeployList
{
    QString executable, destination;
    QStringList modules; // "Group path"
};

DeployList readDeployList(const QString &file)
{
    DeployList list;
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return list;
    const QJsonObject root = QJsonDocument::fromJson(f.readAll()).object();
    list.executable = root.value("executable").toString();
    list.destination = root.value("destination").toString();
    for (const QJsonValue &v : root.value("modules").toArray())
        list.modules << v.toObject().value("group").toString() + ' ' + v.toObject().value("path").toString();
    return list;
}

// Copies a folder with everything below it; false on any failure.
bool copyTree(const QString &from, const QString &to)
{
    if (!QDir().mkpath(to))
        return false;
    QDirIterator it(from, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString target = to + '/' + QDir(from).relativeFilePath(path);
        if (it.fileInfo().isDir() ? !QDir().mkpath(target) : !QFile::copy(path, target))
            return false;
    }
    return true;
}

} // namespace

class TestWindowsEndToEnd : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void updateStartsAndGroups();
    void copyDeploys();
    void checkButtonChecksTheFolder();
    void deployedProgramRunsFromItsFolder();
    void verifyOnlyChecksTheFolder_data();
    void verifyOnlyChecksTheFolder();
    void copyNeverOverwrites();
    void vantrellExeDeploysThroughItsWindow();
    void windowFieldsAsTyped_data();
    void windowFieldsAsTyped();
    void deployFieldsAsTyped_data();
    void deployFieldsAsTyped();
    void deployProgramsThatEndByThemselves_data();
    void deployProgramsThatEndByThemselves();
    void deployBareNameInCurrentFolder();
    void deployListPlaceRefused_data();
    void deployListPlaceRefused();
    void deployPrefixLayoutRefused();
    void deployFindsTheProgramsQt();
    void deployDllBesideTheProgram();
    void deployProgramNamedLikeAFolder();
    void deployHostOfAQtPlugin_data();
    void deployHostOfAQtPlugin();

private:
    QTemporaryDir tmp;
    QString qtBin, qtPlugins; // Windows form
    QString app, deploy;      // Windows form
    MyWidget *w = nullptr;
    Ui::Form *ui = nullptr;
};

void TestWindowsEndToEnd::initTestCase()
{
    QVERIFY(tmp.isValid());
    const QString root = QDir(tmp.path()).canonicalPath();
    QVERIFY(QDir::setCurrent(root));
    qtBin = QDir::toNativeSeparators(QT_BIN_DIR);
    qtPlugins = QDir::toNativeSeparators(QT_PLUGINS_DIR);
    const QString baseName = "e2e-" + QString::number(QCoreApplication::applicationPid());
    app = QDir::toNativeSeparators(root + "/build/" + baseName + ".exe");
    deploy = QDir::toNativeSeparators(root + "/build/deploy/" + baseName);
    QVERIFY(QDir(root).mkpath("build"));
    QVERIFY(QFile::copy(QCoreApplication::applicationDirPath() + "/e2e_app.exe", app));

    w = new MyWidget;
    ui = MyWidgetProbe::ui(*w);
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w));
    QTest::keyClicks(ui->lineEditName, app);
    QTest::keyClicks(ui->lineEditBin, qtBin);
    QTest::keyClicks(ui->lineEditPlugins, qtPlugins);
    QTest::keyClicks(ui->lineEditTo, "<ExeDir>\\deploy\\<BaseName>");
    QTest::mouseClick(ui->checkBoxAddBin, Qt::LeftButton, {}, QPoint(5, ui->checkBoxAddBin->height() / 2));
    QCOMPARE(ui->checkBoxAddBin->checkState(), Qt::Checked);
}

void TestWindowsEndToEnd::cleanupTestCase()
{
    if (w) {
        w->close(); // asks the target to end
        QTRY_VERIFY_WITH_TIMEOUT(!MyWidgetProbe::processRunning(*w), 10000);
    }
    delete w;
    QDir::setCurrent(QDir::tempPath());
}

void TestWindowsEndToEnd::updateStartsAndGroups()
{
    QTest::mouseClick(ui->pushButtonUpdate, Qt::LeftButton);
    QStringList all = messageLines(ui);
    QCOMPARE(all.size(), 3);
    QCOMPARE(all.at(0), "Process \"" + fileName(app) + "\" not found in current processes");
    QCOMPARE(all.at(1), QString("Process started"));
    QVERIFY(all.at(2).startsWith("Found "));

    // Once it has read its GIF, the plugin is loaded: Update again.
    QProcess *target = MyWidgetProbe::process(*w);
    QTRY_VERIFY_WITH_TIMEOUT(target->canReadLine(), 30000);
    QCOMPARE(target->readLine().trimmed(), QByteArray("loaded"));
    ui->listWidget->clear();
    QTest::mouseClick(ui->pushButtonUpdate, Qt::LeftButton);
    all = messageLines(ui);
    QCOMPARE(all.size(), 1);

    QTreeWidget *tree = ui->treeWidget;
    QCOMPARE(tree->topLevelItemCount(), 4);
    QTreeWidgetItem *bin = tree->topLevelItem(0), *plugins = tree->topLevelItem(1),
                    *system = tree->topLevelItem(2), *other = tree->topLevelItem(3);
    const int count = bin->childCount() + plugins->childCount() + system->childCount()
        + other->childCount();
    QCOMPARE(all.first(), QString("Found %1 modules").arg(count));

    // Bin: Qt's DLLs and the compiler's run time, from the bin folder.
    QStringList binNames;
    for (const QString &path : rows(bin)) {
        QVERIFY2(path.startsWith(qtBin + '\\'), qPrintable(path));
        binNames << fileName(path);
    }
    for (const char *name : {"Qt5Core.dll", "Qt5Gui.dll", "Qt5Widgets.dll", "libstdc++-6.dll",
                             "libgcc_s_seh-1.dll", "libwinpthread-1.dll"})
        QVERIFY2(binNames.contains(name), name);
    // Plugins: the platform plugin and the one loaded at run time.
    QVERIFY(rows(plugins).contains(qtPlugins + "\\platforms\\qwindows.dll"));
    QVERIFY(rows(plugins).contains(qtPlugins + "\\imageformats\\qgif.dll"));
    // System: Wine's C:\windows, named by SYSTEMROOT.
    const QString systemRoot = MyWidgetProbe::systemRoot(*w);
    QCOMPARE(systemRoot.toLower(), QString("c:\\windows"));
    QVERIFY(system->childCount() > 0);
    for (const QString &path : rows(system))
        QVERIFY2(path.startsWith(systemRoot + '\\'), qPrintable(path));
    QVERIFY(rows(system).contains(systemRoot + "\\system32\\kernel32.dll", Qt::CaseInsensitive));
    // Other: the program itself, first.
    QCOMPARE(rows(other).value(0), app);

    QCOMPARE(bin->checkState(0), Qt::Checked);
    QCOMPARE(plugins->checkState(0), Qt::Checked);
    QCOMPARE(system->checkState(0), Qt::Unchecked);
}

void TestWindowsEndToEnd::copyDeploys()
{
    ui->listWidget->clear();
    QTest::mouseClick(ui->pushButtonCopy, Qt::LeftButton);
    QVERIFY2(onlyCopyListAndClosingLine(messageLines(ui)), qPrintable(messageLines(ui).join('\n')));

    QVERIFY(QFile::exists(deploy + '\\' + fileName(app)));
    QTreeWidgetItem *bin = ui->treeWidget->topLevelItem(0);
    for (const QString &path : rows(bin))
        QCOMPARE(QFileInfo(deploy + '\\' + fileName(path)).size(), QFileInfo(path).size());
    // Plugins into their sub-folders.
    for (const QString &path : rows(ui->treeWidget->topLevelItem(1))) {
        QVERIFY(path.startsWith(qtPlugins + '\\'));
        const QString target = deploy + path.mid(qtPlugins.size());
        QVERIFY2(QFileInfo(target).size() == QFileInfo(path).size(), qPrintable(target));
    }
    QVERIFY(QFile::exists(deploy + "\\platforms\\qwindows.dll"));
    QVERIFY(QFile::exists(deploy + "\\imageformats\\qgif.dll"));
    // Beside them, by module: Gui's image formats that the run did not load,
    // Widgets' native style; no other platform.
    const QStringList lines = messageLines(ui);
    QVERIFY2(!lines.filter("plugins by module: imageformats for Qt5Gui, ").isEmpty(),
             qPrintable(lines.join('\n')));
    for (const char *plugin : {"imageformats\\qjpeg.dll", "imageformats\\qico.dll",
                               "styles\\qwindowsvistastyle.dll"})
        QVERIFY2(QFile::exists(deploy + '\\' + plugin), plugin);
    QVERIFY(!QFile::exists(deploy + "\\platforms\\qminimal.dll"));
    QVERIFY(!QFile::exists(deploy + "\\platforms\\qdirect2d.dll"));
    // Nothing of the unchecked groups.
    QVERIFY(!QFile::exists(deploy + "\\kernel32.dll"));
}

// The window's Check on the folder Copy wrote, with the list beside it: the
// complete folder gives the pass line; with platforms\ taken out, the
// failure line names the platform plugin missing there.
void TestWindowsEndToEnd::checkButtonChecksTheFolder()
{
    MyWidgetProbe::setCheckTool(*w, QDir::toNativeSeparators(DEPLOY_EXE));
    QVERIFY(ui->pushButtonCheck->isEnabled());
    const auto check = [&]() -> QStringList {
        ui->listWidget->clear();
        QTest::mouseClick(ui->pushButtonCheck, Qt::LeftButton);
        if (!QTest::qWaitFor([&] { return !ui->pushButtonCheck->isEnabled(); }, 10000))
            return {"the check did not start"};
        if (!QTest::qWaitFor([&] { return MyWidgetProbe::checkProcess(*w)->state() == QProcess::NotRunning
                                          && ui->pushButtonCheck->isEnabled(); }, 150000))
            return {"the check did not end"};
        return messageLines(ui);
    };
    const QStringList passed = check();
    QVERIFY2(!passed.filter("verify: ran alone on Windows for ").isEmpty(), qPrintable(passed.join('\n')));

    const QString platforms = deploy + "\\platforms";
    QVERIFY(QDir().rename(platforms, platforms + "-away"));
    const QStringList failed = check();
    QVERIFY(QDir().rename(platforms + "-away", platforms));
    QVERIFY2(!failed.filter("verify: " + platforms + "\\qwindows.dll is missing from the folder").isEmpty(),
             qPrintable(failed.join('\n')));
    QVERIFY2(!failed.filter("does not run alone").isEmpty(), qPrintable(failed.join('\n')));
}

void TestWindowsEndToEnd::deployedProgramRunsFromItsFolder()
{
    checkDeployedRunsAlone(deploy, fileName(app), qtBin, qtPlugins);
}

void TestWindowsEndToEnd::copyNeverOverwrites()
{
    // A deployed file changed since: a second Copy leaves it as it is and
    // says so in one line; the files there as Copy would write them count as
    // already there; then the closing line (after the plugins by module).
    const QString changed = deploy + "\\Qt5Core.dll";
    {
        QFile f(changed);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("changed");
    }
    ui->listWidget->clear();
    QTest::mouseClick(ui->pushButtonCopy, Qt::LeftButton);
    QStringList lines = messageLines(ui);
    lines.erase(std::remove_if(lines.begin(), lines.end(),
                               [](const QString &l) { return l.startsWith("plugins by module: "); }),
                lines.end());
    QVERIFY2(lines.size() == 4 && lines[1].startsWith("Module list written to ")
                 && lines[2].startsWith("Not overwritten: 1 files in ")
                 && lines[2].endsWith(" differ from their sources")
                 && lines.last().startsWith("Copied 0 files") && lines.last().endsWith(" 1 failed"),
             qPrintable(lines.join('\n')));
    QCOMPARE(lines.filter("Can not copy file: " + qtBin + "\\Qt5Core.dll to ").size(), 1);
    QFile f(changed);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), QByteArray("changed"));
}

void TestWindowsEndToEnd::verifyOnlyChecksTheFolder_data()
{
    QTest::addColumn<QString>("removed");
    QTest::newRow("complete") << QString();
    QTest::newRow("without Qt5Widgets.dll") << "Qt5Widgets.dll";
}

// vantrell-deploy.exe --verify-only starts the deployed program in its
// folder with PATH cut to the system's folders: the complete folder runs
// alone; without a Qt DLL the loader's failure is named, with exit status 5.
void TestWindowsEndToEnd::verifyOnlyChecksTheFolder()
{
    QFETCH(QString, removed);
    const QString copy = QDir::toNativeSeparators(QDir(tmp.path()).canonicalPath() + "/verify/"
                                                  + (removed.isEmpty() ? "complete" : "taken-out"));
    QVERIFY(copyTree(deploy, copy));
    if (!removed.isEmpty())
        QVERIFY(QFile::remove(copy + '\\' + removed));
    const QString program = copy + '\\' + fileName(app);
    const DeployRun run = runDeploy(QDir::tempPath(),
                                    {"--verify-only", "--bin", qtBin, "--plugins", qtPlugins,
                                     "--timeout", "60", "--", program},
                                    fileName(app));
    const QByteArray shown = "status " + QByteArray::number(run.status) + '\n' + run.out + run.err;
    if (removed.isEmpty()) {
        QVERIFY2(run.status == 0, shown.constData());
        QVERIFY2(run.out.contains("verify: ran alone on Windows for "), shown.constData());
    } else {
        QVERIFY2(run.status == 5, shown.constData());
        QVERIFY2(run.err.contains(removed.toUtf8()) || run.err.contains("a DLL it needs was not found"),
                 shown.constData());
        QVERIFY2(run.err.contains("does not run alone"), shown.constData());
        // The imports the loader never reached: only what the folder lacks,
        // none of the system's own DLLs.
        for (const QByteArray &line : run.err.split('\n'))
            if (line.contains("imports, is not in the folder"))
                QVERIFY2(line.contains(": verify: " + removed.toUtf8() + ", which "), shown.constData());
    }
}

void TestWindowsEndToEnd::vantrellExeDeploysThroughItsWindow()
{
    // <root>\build\release\<name>.exe, named by the four arguments; the
    // destination and the box come from the settings in its folder.
    w->hide(); // nothing of this process's over the other window
    const QString root = QDir::toNativeSeparators(QDir(tmp.path()).canonicalPath() + "/exe");
    const QString baseName = "e2exe-" + QString::number(QCoreApplication::applicationPid());
    ReleaseBuild build;
    makeReleaseBuild(root, baseName, "e2e_app.exe", build);
    writeDeploySettings(root);
    VantrellExe vantrell(baseName + ".exe");
    if (!QTest::currentTestFailed())
        startVantrell(vantrell, QDir::toNativeSeparators(VANTRELL_EXE), root,
                      {root + "\\build", QString::fromUtf8("Выпуск"), baseName, qtBin}, root + "\\layout");
    if (QTest::currentTestFailed())
        return;
    QVERIFY(!vantrell.points.update.isNull());
    const QPoint update = vantrell.points.update, copy = vantrell.points.copy;

    // Update starts the program; once it runs, a second Update lists it
    // again, the plugin it loads after start-up included. Then Copy.
    // The window handles the clicks in turn: Copy after the second Update.
    click(vantrell.window, update);
    QTRY_VERIFY_WITH_TIMEOUT(modulesOf(findProcessId(toNative(baseName + ".exe")))
                                 .contains(qtPlugins + "\\imageformats\\qgif.dll", Qt::CaseInsensitive),
                             30000);
    click(vantrell.window, update);
    click(vantrell.window, copy);
    for (const char *name : {"Qt5Core.dll", "Qt5Widgets.dll", "libwinpthread-1.dll",
                             "platforms\\qwindows.dll", "imageformats\\qgif.dll"})
        QTRY_VERIFY2_WITH_TIMEOUT(QFile::exists(build.deploy + '\\' + name), name, 30000);
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(build.deploy + '\\' + baseName + ".exe"), 10000);
    QVERIFY(!QFile::exists(build.deploy + "\\kernel32.dll"));

    // Closing the window ends the program it started and saves the fields.
    PostMessageW(vantrell.window, WM_CLOSE, 0, 0);
    QVERIFY(vantrell.process.waitForFinished(30000));
    QCOMPARE(vantrell.process.exitCode(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(findProcessId(toNative(baseName + ".exe")), ProcessId(0), 10000);
    QSettings saved(root + "\\settings.ini", QSettings::IniFormat);
    QCOMPARE(saved.value("Paths/name").toString(), build.target);

    checkDeployedRunsAlone(build.deploy, baseName + ".exe", qtBin, qtPlugins);
}

void TestWindowsEndToEnd::windowFieldsAsTyped_data()
{
    QTest::addColumn<QString>("bin");
    QTest::addColumn<QString>("plugins");
    QTest::addColumn<QString>("to");

    // "@" stands for the Qt installation's bin folder, "%" for its plugins
    // folder, as the build names them.
    QTest::newRow("lower-case drive, slashes") << "@lower" << "%lower/" << "<ExeDir>/deploy\\<BaseName>";
    QTest::newRow("upper case, trailing backslash") << "@upper\\" << "%upper" << "<ExeDir>\\DEPLOY\\<BaseName>\\";
}

// A field of the tables above with its placeholders filled in.
static QString typedField(QString text, const QString &bin, const QString &plugins)
{
    for (const auto &[mark, folder] : {std::pair<QString, QString>{"@", bin}, {"%", plugins}}) {
        text.replace(mark + "lower", lowerDriveSlashes(folder));
        text.replace(mark + "upper", folder.toUpper());
        text.replace(mark, folder);
    }
    return text;
}

void TestWindowsEndToEnd::windowFieldsAsTyped()
{
    // The same deployment with the fields typed otherwise: Qt's DLLs still
    // in Bin, its plugins in Plugins, all copied into their places.
    QFETCH(QString, bin);
    QFETCH(QString, plugins);
    QFETCH(QString, to);
    const QString root = QDir::toNativeSeparators(QDir(tmp.path()).canonicalPath());
    const QString baseName = "typed-" + QString::number(QCoreApplication::applicationPid()) + "-"
        + QString::number(QTest::currentDataTag()[0] == 'l' ? 1 : 2);
    const QString program = root + "\\" + baseName + ".exe";
    QVERIFY(QFile::copy(QCoreApplication::applicationDirPath() + "/e2e_app.exe", program));
    AtExit cleanUp{[&] { endProcessesNamed(baseName + ".exe"); }};

    MyWidget window;
    Ui::Form *form = MyWidgetProbe::ui(window);
    form->lineEditName->setText(program);
    form->lineEditBin->setText(typedField(bin, qtBin, qtPlugins));
    form->lineEditPlugins->setText(typedField(plugins, qtBin, qtPlugins));
    form->lineEditTo->setText(to);
    form->checkBoxAddBin->setCheckState(Qt::Checked);
    QTest::mouseClick(form->pushButtonUpdate, Qt::LeftButton);
    QProcess *target = MyWidgetProbe::process(window);
    QTRY_VERIFY_WITH_TIMEOUT(target->canReadLine(), 30000);
    QCOMPARE(target->readLine().trimmed(), QByteArray("loaded"));
    QTest::mouseClick(form->pushButtonUpdate, Qt::LeftButton);

    QTreeWidget *tree = form->treeWidget;
    QStringList binNames;
    for (const QString &path : rows(tree->topLevelItem(0)))
        binNames << fileName(path);
    QVERIFY2(binNames.contains("Qt5Core.dll"), qPrintable(binNames.join(' ')));
    QVERIFY(rows(tree->topLevelItem(1)).contains(qtPlugins + "\\imageformats\\qgif.dll", Qt::CaseInsensitive));
    QVERIFY(tree->topLevelItem(2)->childCount() > 0);

    form->listWidget->clear();
    QTest::mouseClick(form->pushButtonCopy, Qt::LeftButton);
    QVERIFY2(onlyCopyListAndClosingLine(messageLines(form)), qPrintable(messageLines(form).join('\n')));
    const QString deployed = root + "\\deploy\\" + baseName;
    for (const char *name : {"Qt5Core.dll", "platforms\\qwindows.dll", "imageformats\\qgif.dll"})
        QVERIFY2(QFile::exists(deployed + '\\' + name), name);
    QVERIFY(QFile::exists(deployed + '\\' + baseName + ".exe"));
    target->kill();
    QVERIFY(target->waitForFinished(20000));
}

void TestWindowsEndToEnd::deployFieldsAsTyped_data()
{
    windowFieldsAsTyped_data();
}

void TestWindowsEndToEnd::deployFieldsAsTyped()
{
    // vantrell-deploy.exe on the tests' Qt program, which quits by itself
    // after a late plugin: the folders as typed, the paths it writes with
    // backslashes, and a folder that runs alone.
    QFETCH(QString, bin);
    QFETCH(QString, plugins);
    QFETCH(QString, to);
    const QString root = QDir::toNativeSeparators(QDir(tmp.path()).canonicalPath());
    const QString baseName = "cli-" + QString::number(QCoreApplication::applicationPid()) + "-"
        + QString::number(QTest::currentDataTag()[0] == 'l' ? 1 : 2);
    const QString program = root + "\\" + baseName + ".exe";
    QVERIFY(QFile::copy(QCoreApplication::applicationDirPath() + "/e2e_app.exe", program));
    const QString listFile = root + "\\" + baseName + ".json";

    const DeployRun run = runDeploy(root, {"--bin", typedField(bin, qtBin, qtPlugins), "--plugins",
                                           typedField(plugins, qtBin, qtPlugins), "--to", to, "--list",
                                           listFile, "--", program, "--late", "--quit"},
                                    baseName + ".exe");
    QVERIFY2(run.status == 0, run.err.constData());
    QVERIFY2(run.out.contains(" 0 failed"), run.out.constData());
    QVERIFY2(!run.out.contains(" 0 checked"), run.out.constData());

    const DeployList list = readDeployList(listFile);
    const QString deployed = root + "\\deploy\\" + baseName;
    QCOMPARE(list.executable, program);
    QCOMPARE(QDir::cleanPath(QDir::fromNativeSeparators(list.destination)).toLower(),
             QDir::fromNativeSeparators(deployed).toLower());
    QVERIFY2(!list.destination.contains('/'), qPrintable(list.destination));
    QVERIFY2(list.modules.contains("Plugins " + qtPlugins + "\\imageformats\\qgif.dll", Qt::CaseInsensitive),
             qPrintable(list.modules.join('\n')));
    QVERIFY2(list.modules.contains("Bin " + qtBin + "\\Qt5Core.dll", Qt::CaseInsensitive),
             qPrintable(list.modules.join('\n')));
    QVERIFY(!list.modules.filter(QRegularExpression("^System ")).isEmpty());
    for (const QString &module : list.modules)
        QVERIFY2(!module.contains('/'), qPrintable(module));
    if (QTest::currentDataTag()[0] == 'l')
        checkDeployedRunsAlone(deployed, baseName + ".exe", qtBin, qtPlugins);
}

void TestWindowsEndToEnd::deployProgramsThatEndByThemselves_data()
{
    QTest::addColumn<QString>("program"); // from this test's folder
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("qt"); // the tests' Qt program runs in it

    QTest::newRow("Qt program") << "e2e_app.exe" << QStringList{"--late", "--quit"} << true;
    QTest::newRow("console program") << "console_target.exe" << QStringList() << false;
    QTest::newRow("Qt program started by a launcher")
        << "console_target.exe" << QStringList{"launch", "@", "--late", "--quit"} << true;
}

void TestWindowsEndToEnd::deployProgramsThatEndByThemselves()
{
    // A program that ends by itself once started up is a deployment like
    // any other: exit status 0. A launcher's child is watched as well, and
    // the Qt it loads deployed.
    QFETCH(QString, program);
    QFETCH(QStringList, arguments);
    QFETCH(bool, qt);
    const QString root = QDir::toNativeSeparators(QDir(tmp.path()).canonicalPath()) + "\\ends-"
        + QString::number(QTest::currentDataTag()[0] == 'Q' ? (arguments.contains("launch") ? 3 : 1) : 2);
    QVERIFY(QDir().mkpath(root));
    const QString stamp = QString::number(QCoreApplication::applicationPid());
    const QString started = root + "\\" + QFileInfo(program).baseName() + "-" + stamp + ".exe";
    QVERIFY(QFile::copy(QCoreApplication::applicationDirPath() + '/' + program, started));
    const QString qtProgram = root + "\\child-" + stamp + ".exe";
    QVERIFY(QFile::copy(QCoreApplication::applicationDirPath() + "/e2e_app.exe", qtProgram));
    for (QString &a : arguments)
        if (a == "@")
            a = qtProgram;
    const QString listFile = root + "\\list.json";

    const DeployRun run = runDeploy(root, QStringList{"--bin", qtBin, "--plugins", qtPlugins, "--to",
                                                      "<ExeDir>\\deploy", "--list", listFile, "--", started}
                                              + arguments,
                                    "child-" + stamp + ".exe");
    QVERIFY2(run.status == 0, (run.out + run.err).constData());
    QVERIFY2(!run.err.contains("ended before"), run.err.constData());
    QVERIFY2(run.out.contains(" 0 failed"), run.out.constData());
    QVERIFY(QFile::exists(root + "\\deploy\\" + QFileInfo(started).fileName()));
    const DeployList list = readDeployList(listFile);
    QVERIFY(!list.modules.isEmpty());
    if (qt) {
        QVERIFY2(list.modules.contains("Plugins " + qtPlugins + "\\imageformats\\qgif.dll", Qt::CaseInsensitive),
                 qPrintable(list.modules.join('\n')));
        for (const char *name : {"Qt5Core.dll", "platforms\\qwindows.dll", "imageformats\\qgif.dll"})
            QVERIFY2(QFile::exists(root + "\\deploy\\" + name), name);
    }
}

void TestWindowsEndToEnd::deployBareNameInCurrentFolder()
{
    // "-- tool.exe" in the folder that holds it, not on PATH: the current
    // folder comes first, as on the command prompt.
    const QString root = QDir::toNativeSeparators(QDir(tmp.path()).canonicalPath()) + "\\bare";
    QVERIFY(QDir().mkpath(root));
    const QString name = "bare-" + QString::number(QCoreApplication::applicationPid()) + ".exe";
    QVERIFY(QFile::copy(QCoreApplication::applicationDirPath() + "/console_target.exe", root + '\\' + name));
    const DeployRun run = runDeploy(root, {"--bin", qtBin, "--plugins", qtPlugins, "--to",
                                           "<ExeDir>\\deploy", "--", name},
                                    name);
    QVERIFY2(run.status == 0, (run.out + run.err).constData());
    QVERIFY(QFile::exists(root + "\\deploy\\" + name));
}

void TestWindowsEndToEnd::deployPrefixLayoutRefused()
{
    // The prefix layout is Linux's: asked for here, it is bad input before
    // anything starts, exit 2 with its line. Flat, asked for, is the folder
    // this system always makes.
    const QString root =
        QDir::toNativeSeparators(QDir(tmp.path()).canonicalPath()) + "\\layout";
    QVERIFY(QDir().mkpath(root));
    const QString name = "layout-" + QString::number(QCoreApplication::applicationPid()) + ".exe";
    QVERIFY(QFile::copy(QCoreApplication::applicationDirPath() + "/console_target.exe",
                        root + '\\' + name));
    const QStringList fields{"--bin", qtBin, "--plugins", qtPlugins, "--to", root + "\\deploy"};
    const DeployRun refused =
        runDeploy(root, fields + QStringList{"--layout", "prefix", "--", name}, name);
    QVERIFY2(refused.status == 2, (QByteArray::number(refused.status) + ' ' + refused.err).constData());
    QVERIFY2(refused.err.contains("vantrell-deploy: --layout prefix is not supported on this system"),
             refused.err.constData());
    QVERIFY(!refused.out.contains(" modules seen, "));
    QVERIFY(!QFileInfo::exists(root + "\\deploy"));
    const DeployRun flat = runDeploy(root, fields + QStringList{"--layout", "flat", "--", name}, name);
    QVERIFY2(flat.status == 0, (flat.out + flat.err).constData());
    QVERIFY(QFileInfo(root + "\\deploy\\" + name).isFile());
}

void TestWindowsEndToEnd::deployListPlaceRefused_data()
{
    QTest::addColumn<QString>("folder"); // the case's own, below the test's
    QTest::addColumn<QString>("list");   // below it; "@" for the program's name
    QTest::addColumn<bool>("refused");
    QTest::newRow("onto the deployed program") << "list-1" << "deploy\\@" << true;
    QTest::newRow("inside the destination, in other letters")
        << "list-2" << "DEPLOY\\list.json" << true;
    QTest::newRow("inside the destination, other separators")
        << "list-3" << "deploy/list.json" << true;
    QTest::newRow("onto a file that is no list") << "list-4" << "notes.txt" << true;
    QTest::newRow("a module list there, replaced") << "list-5" << "list.json" << false;
}

void TestWindowsEndToEnd::deployListPlaceRefused()
{
    // A --list inside the destination (as Windows compares paths) or onto a
    // file that is no module list is refused before anything starts:
    // exit 2, one line, nothing written. A module list there is replaced.
    QFETCH(QString, folder);
    QFETCH(QString, list);
    QFETCH(bool, refused);
    const QString root = QDir::toNativeSeparators(QDir(tmp.path()).canonicalPath()) + '\\' + folder;
    QVERIFY(QDir().mkpath(root));
    const QString name = "listed-" + QString::number(QCoreApplication::applicationPid()) + ".exe";
    QVERIFY(QFile::copy(QCoreApplication::applicationDirPath() + "/console_target.exe",
                        root + '\\' + name));
    const QStringList fields{"--bin", qtBin, "--plugins", qtPlugins, "--to", root + "\\deploy"};
    if (list.contains('@')) {
        const DeployRun first = runDeploy(root, fields + QStringList{"--", name}, name);
        QVERIFY2(first.status == 0, (first.out + first.err).constData());
    }
    QVERIFY(QDir().mkpath(root + "\\deploy"));
    {
        QFile notes(root + "\\notes.txt");
        QVERIFY(notes.open(QIODevice::WriteOnly) && notes.write("my notes\r\n") == 10);
        QFile other(root + "\\list.json");
        QVERIFY(other.open(QIODevice::WriteOnly));
        QVERIFY(other.write("{\"destination\": \"C:\\\\other\", \"modules\": []}\n") > 0);
    }
    const QString file = root + '\\' + QString(list).replace("@", name);
    const bool there = QFile::exists(file);
    QByteArray bytes;
    if (there) {
        QFile before(file);
        QVERIFY(before.open(QIODevice::ReadOnly));
        bytes = before.readAll();
    }

    const DeployRun run = runDeploy(root, fields + QStringList{"--list", file, "--", name}, name);
    if (!refused) {
        QVERIFY2(run.status == 0, (run.out + run.err).constData());
        QVERIFY(!readDeployList(file).modules.isEmpty());
        return;
    }
    QVERIFY2(run.status == 2, (QByteArray::number(run.status) + ' ' + run.out + run.err).constData());
    const QList<QByteArray> lines = run.err.trimmed().split('\n');
    QCOMPARE(lines.size(), 1);
    QVERIFY2(lines.first().startsWith("vantrell-deploy: "), run.err.constData());
    QVERIFY(!run.out.contains(" modules seen, "));
    QCOMPARE(QFile::exists(file), there);
    if (there) {
        QFile after(file);
        QVERIFY(after.open(QIODevice::ReadOnly));
        QCOMPARE(after.readAll(), bytes);
    }
    QVERIFY(!QFile::exists(root + "\\deploy\\list.json"));
}

void TestWindowsEndToEnd::deployFindsTheProgramsQt()
{
    // Without --bin and --plugins: the Qt whose Qt5Core.dll the program
    // loaded (found through PATH, as Wine gives it WINEPATH), its bin folder
    // and its plugins folder, named in one line and deployed from.
    const QString root = QDir::toNativeSeparators(QDir(tmp.path()).canonicalPath()) + "\\found";
    QVERIFY(QDir().mkpath(root));
    const QString name = "found-" + QString::number(QCoreApplication::applicationPid()) + ".exe";
    QVERIFY(QFile::copy(QCoreApplication::applicationDirPath() + "/e2e_app.exe", root + '\\' + name));
    const DeployRun run = runDeploy(root, {"--to", "<ExeDir>\\deploy", "--", root + '\\' + name,
                                           "--late", "--quit"},
                                    name);
    QVERIFY2(run.status == 0, (run.out + run.err).constData());
    const QString line = "Qt taken from the program's QtCore: bin " + qtBin + ", plugins " + qtPlugins;
    QVERIFY2(QString::fromLocal8Bit(run.out).contains(line, Qt::CaseInsensitive),
             (line.toLocal8Bit() + '\n' + run.out).constData());
    for (const char *file : {"Qt5Core.dll", "platforms\\qwindows.dll", "imageformats\\qgif.dll"})
        QVERIFY2(QFile::exists(root + "\\deploy\\" + file), file);
}

void TestWindowsEndToEnd::deployDllBesideTheProgram()
{
    // A DLL of the program's own that it imports from beside itself lies in
    // no Qt folder (Other): it is checked by default, and the folder runs
    // with the source's copy gone.
    const QString root = QDir::toNativeSeparators(QDir(tmp.path()).canonicalPath()) + "\\owndll";
    QVERIFY(QDir().mkpath(root));
    const QString name = "owndll-" + QString::number(QCoreApplication::applicationPid()) + ".exe";
    QVERIFY(QFile::copy(QCoreApplication::applicationDirPath() + "/owndll.exe", root + '\\' + name));
    QVERIFY(QFile::copy(QCoreApplication::applicationDirPath() + "/libgreet.dll",
                        root + "\\libgreet.dll"));
    const QString listFile = root + "\\list.json";
    const DeployRun run = runDeploy(root, {"--bin", qtBin, "--plugins", qtPlugins, "--to",
                                           "<ExeDir>\\deploy", "--list", listFile, "--", name, "--linger"},
                                    name);
    QVERIFY2(run.out.contains("greet 42"), (run.out + run.err).constData());
    QVERIFY2(QFile::exists(root + "\\deploy\\libgreet.dll"), (run.out + run.err).constData());
    QVERIFY(QFile::remove(root + "\\libgreet.dll"));
    QProcess alone;
    alone.setWorkingDirectory(root + "\\deploy");
    alone.start(root + "\\deploy\\" + name, QStringList());
    QVERIFY(alone.waitForFinished(60000));
    QCOMPARE(alone.readAllStandardOutput().trimmed(), QByteArray("greet 42"));
}

void TestWindowsEndToEnd::deployProgramNamedLikeAFolder()
{
    // platforms.exe beside the platforms folder of its plugins: the names
    // differ on Windows, the layout stays as it is and the folder runs.
    const QString root = QDir::toNativeSeparators(QDir(tmp.path()).canonicalPath()) + "\\named";
    QVERIFY(QDir().mkpath(root));
    QVERIFY(QFile::copy(QCoreApplication::applicationDirPath() + "/e2e_app.exe",
                        root + "\\platforms.exe"));
    const DeployRun run = runDeploy(root, {"--bin", qtBin, "--plugins", qtPlugins, "--to",
                                           "<ExeDir>\\deploy", "--", "platforms.exe", "--late",
                                           "--quit"},
                                    "platforms.exe");
    QVERIFY2(run.status == 0, (run.out + run.err).constData());
    QVERIFY(!run.out.contains("is the name of a folder"));
    QVERIFY(QFileInfo(root + "\\deploy\\platforms.exe").isFile());
    QVERIFY(QFileInfo(root + "\\deploy\\platforms\\qwindows.dll").isFile());
    checkDeployedRunsAlone(root + "\\deploy", "platforms.exe", qtBin, qtPlugins);
}

void TestWindowsEndToEnd::deployHostOfAQtPlugin_data()
{
    QTest::addColumn<QString>("name");    // the host's name in the run
    QTest::addColumn<bool>("interpreter"); // refused as an interpreter running a script
    QTest::newRow("a compiled host") << "host.exe" << false;
    QTest::newRow("an interpreter") << "python.exe" << true;
}

void TestWindowsEndToEnd::deployHostOfAQtPlugin()
{
    // A program that links no Qt and loads its Qt interface from a plugin
    // DLL of its own is deployed as the executable, with the plugin and the
    // Qt it needs. The same program named as an interpreter, given a
    // script, is one running a script through its extension module: refused
    // with one line, exit 2, nothing written, as on Linux.
    QFETCH(QString, name);
    QFETCH(bool, interpreter);
    const QString root = QDir::toNativeSeparators(QDir(tmp.path()).canonicalPath()) + "\\host-"
        + QString::number(interpreter ? 2 : 1);
    QVERIFY(QDir().mkpath(root));
    QVERIFY(QFile::copy(QCoreApplication::applicationDirPath() + "/host.exe", root + '\\' + name));
    QVERIFY(QFile::copy(QCoreApplication::applicationDirPath() + "/plug.dll", root + "\\plug.dll"));
    QStringList arguments{"--quit"};
    if (interpreter) {
        QFile script(root + "\\app.py");
        QVERIFY(script.open(QIODevice::WriteOnly) && script.write("import PyQt5\r\n") > 0);
        arguments.prepend(root + "\\app.py");
    }
    const DeployRun run = runDeploy(root, QStringList{"--bin", qtBin, "--plugins", qtPlugins, "--to",
                                                      "<ExeDir>\\deploy", "--", name}
                                              + arguments,
                                    name);
    if (interpreter) {
        QVERIFY2(run.status == 2, (QByteArray::number(run.status) + ' ' + run.out + run.err).constData());
        const QList<QByteArray> lines = run.err.trimmed().split('\n');
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines.first().trimmed().endsWith(
                     " is an interpreter running a script; Vantrell deploys compiled Qt programs")
                     && lines.first().contains("python.exe"),
                 run.err.constData());
        QVERIFY(!QFileInfo::exists(root + "\\deploy"));
        return;
    }
    QVERIFY2(run.status == 0, (run.out + run.err).constData());
    QVERIFY2(run.out.contains("shown"), run.out.constData());
    for (const QString &file : {name, QString("plug.dll"), QString("Qt5Widgets.dll"),
                                QString("Qt5Core.dll"), QString("platforms\\qwindows.dll")})
        QVERIFY2(QFileInfo(root + "\\deploy\\" + file).isFile(), qPrintable(file + '\n' + run.out));
}

QTEST_MAIN(TestWindowsEndToEnd)
#include "test_windows_e2e.moc"
