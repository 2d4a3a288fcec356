// The tool's job on Windows, end to end under Wine: a Qt program that loads
// an image-format plugin at run time is started by Update from Vantrell's
// window, with the Qt of the build as its Qt installation; Copy deploys it
// into <ExeDir>\deploy\<BaseName>; the deployed program, started with no Qt
// folder on its PATH, loads every Qt DLL and plugin from its own folder, as
// the platform layer's module list (Tool Help) shows. Once with the window
// in this process (to look at the tree), once with vantrell.exe itself,
// started with four arguments and driven by mouse clicks.

#include "modulelist.h"
#include "nativestring.h"
#include "probe.h"
#include "testutil.h"

#include <QtTest>

#include <windows.h>

#include <cwchar>

namespace {

QString fileName(const QString &path)
{
    return QFileInfo(path).fileName();
}

// Qt's DLLs, its plugins and the compiler's run time: what must come from
// the deployed folder.
bool isQtModule(const QString &path, const QString &qtBin, const QString &qtPlugins)
{
    const QString name = fileName(path);
    return name.startsWith("Qt5") || name == "libstdc++-6.dll" || name == "libgcc_s_seh-1.dll"
        || name == "libwinpthread-1.dll" || path.startsWith(qtBin + '\\', Qt::CaseInsensitive)
        || path.startsWith(qtPlugins + '\\', Qt::CaseInsensitive);
}

// Starts the deployed program with no Qt folder on its PATH and no plugin
// path, and checks that every Qt module it loads, the plugin it loads at
// run time included, comes from its own folder.
void checkDeployedRunsAlone(const QString &deploy, const QString &exeName, const QString &qtBin,
                            const QString &qtPlugins)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    QStringList path;
    for (const QString &entry : env.value("PATH").split(';', Qt::SkipEmptyParts))
        if (!QDir::toNativeSeparators(entry).startsWith(qtBin, Qt::CaseInsensitive))
            path << entry;
    env.insert("PATH", path.join(';'));
    env.remove("WINEPATH");
    env.remove("QT_PLUGIN_PATH");
    QVERIFY2(!env.value("PATH").contains("qt5-mingw64", Qt::CaseInsensitive), qPrintable(env.value("PATH")));

    QProcess deployed;
    deployed.setProcessEnvironment(env);
    deployed.setWorkingDirectory(deploy);
    deployed.start(deploy + '\\' + exeName, QStringList());
    QVERIFY(deployed.waitForStarted(30000));
    QTRY_VERIFY_WITH_TIMEOUT(deployed.canReadLine(), 30000);
    QCOMPARE(deployed.readLine().trimmed(), QByteArray("loaded"));
    const QStringList loaded = modulesOf(deployed.processId());
    deployed.kill();
    deployed.waitForFinished();

    QCOMPARE(loaded.value(0), deploy + '\\' + exeName);
    for (const QString &module : loaded)
        if (isQtModule(module, qtBin, qtPlugins))
            QVERIFY2(module.startsWith(deploy + '\\'), qPrintable(module));
    for (const char *name : {"Qt5Core.dll", "Qt5Gui.dll", "Qt5Widgets.dll", "libstdc++-6.dll",
                             "platforms\\qwindows.dll", "imageformats\\qgif.dll"})
        QVERIFY2(loaded.contains(deploy + '\\' + name), name);
}

// The visible top-level window titled "Vantrell" of process pid.
struct WindowSearch
{
    DWORD pid;
    HWND found;
};

BOOL CALLBACK matchWindow(HWND window, LPARAM parameter)
{
    auto *search = reinterpret_cast<WindowSearch *>(parameter);
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    wchar_t title[32] = {};
    GetWindowTextW(window, title, 32);
    if (pid == search->pid && IsWindowVisible(window) && std::wcscmp(title, L"Vantrell") == 0) {
        search->found = window;
        return FALSE;
    }
    return TRUE;
}

HWND vantrellWindow(qint64 pid)
{
    WindowSearch search = {DWORD(pid), nullptr};
    EnumWindows(matchWindow, LPARAM(&search));
    return search.found;
}

// A left click at a point of the window's client area, as the mouse gives it.
void click(HWND window, const QPoint &at)
{
    SetWindowPos(window, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    SetForegroundWindow(window);
    POINT point = {at.x(), at.y()};
    ClientToScreen(window, &point);
    SetCursorPos(point.x, point.y);
    INPUT input[2] = {};
    input[0].type = INPUT_MOUSE;
    input[0].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
    input[1].type = INPUT_MOUSE;
    input[1].mi.dwFlags = MOUSEEVENTF_LEFTUP;
    SendInput(2, input, sizeof(INPUT));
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
    void deployedProgramRunsFromItsFolder();
    void copyNeverOverwrites();
    void vantrellExeDeploysThroughItsWindow();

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
    QCOMPARE(messageLines(ui), QStringList());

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
    // Nothing of the unchecked groups.
    QVERIFY(!QFile::exists(deploy + "\\kernel32.dll"));
}

void TestWindowsEndToEnd::deployedProgramRunsFromItsFolder()
{
    checkDeployedRunsAlone(deploy, fileName(app), qtBin, qtPlugins);
}

void TestWindowsEndToEnd::copyNeverOverwrites()
{
    // A deployed file changed since: a second Copy leaves it as it is and
    // says so, one line for every checked module.
    const QString changed = deploy + "\\Qt5Core.dll";
    {
        QFile f(changed);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("changed");
    }
    ui->listWidget->clear();
    QTest::mouseClick(ui->pushButtonCopy, Qt::LeftButton);
    const int checked = ui->treeWidget->topLevelItem(0)->childCount()
        + ui->treeWidget->topLevelItem(1)->childCount();
    const QStringList lines = messageLines(ui);
    QVERIFY2(lines.size() == checked, qPrintable(lines.join('\n')));
    QCOMPARE(lines.filter("Can not copy file: " + qtBin + "\\Qt5Core.dll to ").size(), 1);
    QFile f(changed);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), QByteArray("changed"));
}

void TestWindowsEndToEnd::vantrellExeDeploysThroughItsWindow()
{
    // <root>\build\release\<name>.exe, named by the four arguments; the
    // destination and the box come from the settings in its folder.
    w->hide(); // nothing of this process's over the other window
    const QString root = QDir::toNativeSeparators(QDir(tmp.path()).canonicalPath() + "/exe");
    const QString baseName = "e2exe-" + QString::number(QCoreApplication::applicationPid());
    const QString target = root + "\\build\\release\\" + baseName + ".exe";
    const QString targetDeploy = root + "\\build\\release\\deploy\\" + baseName;
    QVERIFY(QDir().mkpath(root + "\\build\\release") && QDir().mkpath(root + "\\layout"));
    QVERIFY(QFile::copy(QCoreApplication::applicationDirPath() + "/e2e_app.exe", target));
    {
        QSettings settings(root + "\\settings.ini", QSettings::IniFormat);
        settings.setValue("Paths/to", "<ExeDir>\\deploy\\<BaseName>");
        settings.setValue("Other/addBinToEnvironment", 2);
    }

    QProcess vantrell;
    vantrell.setWorkingDirectory(root);
    vantrell.start(QDir::toNativeSeparators(VANTRELL_EXE),
                   {root + "\\build", QString::fromUtf8("Выпуск"), baseName, qtBin});
    QVERIFY(vantrell.waitForStarted(30000));
    HWND window = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((window = vantrellWindow(vantrell.processId())) != nullptr, 30000);

    // Where its buttons are: the same form at the same size, here.
    RECT client;
    QVERIFY(GetClientRect(window, &client));
    QVERIFY(QDir::setCurrent(root + "\\layout"));
    QPoint update, copy;
    {
        MyWidget layout;
        layout.resize(client.right, client.bottom);
        layout.show();
        QVERIFY(QTest::qWaitForWindowExposed(&layout));
        Ui::Form *form = MyWidgetProbe::ui(layout);
        update = form->pushButtonUpdate->mapTo(&layout, form->pushButtonUpdate->rect().center());
        copy = form->pushButtonCopy->mapTo(&layout, form->pushButtonCopy->rect().center());
    }
    QDir::setCurrent(tmp.path());

    // Update starts the program; once it runs, a second Update lists it
    // again, the plugin it loads after start-up included. Then Copy.
    click(window, update);
    QTRY_VERIFY_WITH_TIMEOUT(findProcessId(toNative(baseName + ".exe")) != 0, 30000);
    QTest::qWait(1500);
    click(window, update);
    QTest::qWait(1000);
    click(window, copy);
    for (const char *name : {"Qt5Core.dll", "Qt5Widgets.dll", "libwinpthread-1.dll",
                             "platforms\\qwindows.dll", "imageformats\\qgif.dll"})
        QTRY_VERIFY2_WITH_TIMEOUT(QFile::exists(targetDeploy + '\\' + name), name, 30000);
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(targetDeploy + '\\' + baseName + ".exe"), 10000);
    QVERIFY(!QFile::exists(targetDeploy + "\\kernel32.dll"));

    // Closing the window ends the program it started and saves the fields.
    PostMessageW(window, WM_CLOSE, 0, 0);
    QVERIFY(vantrell.waitForFinished(30000));
    QCOMPARE(vantrell.exitCode(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(findProcessId(toNative(baseName + ".exe")), ProcessId(0), 10000);
    QSettings saved(root + "\\settings.ini", QSettings::IniFormat);
    QCOMPARE(saved.value("Paths/name").toString(), target);

    checkDeployedRunsAlone(targetDeploy, baseName + ".exe", qtBin, qtPlugins);
}

QTEST_MAIN(TestWindowsEndToEnd)
#include "test_windows_e2e.moc"
