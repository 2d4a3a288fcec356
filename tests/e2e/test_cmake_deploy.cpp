// Deploying from a project's own build: a small CMake project of the tests'
// own finds Vantrell's package in this build tree and calls
// vantrell_deploy(TARGET app VERIFY ...). Its `cmake --install` leaves a
// folder that runs alone, or fails with the check's line when a later
// install step broke the folder.

#include "deployedrun.h"

#include <QtTest>

#include <unistd.h>

namespace {

struct Command
{
    int status = -1;
    QByteArray out;
};

// program with arguments in folder, both channels kept; -1 when it did not
// end in time.
Command run(const QString &program, const QStringList &arguments, const QString &folder = QString())
{
    Command result;
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    if (!folder.isEmpty())
        process.setWorkingDirectory(folder);
    process.start(program, arguments);
    if (!process.waitForStarted(10000))
        return result;
    if (!process.waitForFinished(600000)) {
        process.kill();
        process.waitForFinished();
    } else if (process.exitStatus() == QProcess::NormalExit) {
        result.status = process.exitCode();
    }
    result.out = process.readAll();
    return result;
}

} // namespace

class TestCMakeDeploy : public QObject
{
    Q_OBJECT
private slots:
    void installDeploys_data();
    void installDeploys();
    void installAgainAfterARebuild_data();
    void installAgainAfterARebuild();
    void translationsFollow_data();
    void translationsFollow();
};

void TestCMakeDeploy::installDeploys_data()
{
    QTest::addColumn<bool>("broken");
    QTest::newRow("the folder runs alone") << false;
    QTest::newRow("a later install step breaks it") << true;
}

void TestCMakeDeploy::installDeploys()
{
    QFETCH(bool, broken);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString build = dir.path() + "/build", prefix = dir.path() + "/installed";
    Command configure = run("cmake", {"-S", CMAKE_PROJECT_DIR, "-B", build, "-DCMAKE_BUILD_TYPE=Release",
                                      "-DVantrell_DIR=" VANTRELL_BUILD_DIR,
                                      "-DCMAKE_INSTALL_PREFIX=" + prefix,
                                      broken ? "-DBREAK_FOLDER=ON" : "-DBREAK_FOLDER=OFF"});
    QVERIFY2(configure.status == 0, configure.out.constData());
    Command compile = run("cmake", {"--build", build});
    QVERIFY2(compile.status == 0, compile.out.constData());

    const Command install = run("cmake", {"--install", build});
    const QString app = prefix + "/bin/app";
    if (broken) {
        // The deployment went well; the check at the end of the install saw
        // the platform plugin gone, and the install fails with its lines.
        QVERIFY2(install.status != 0, install.out.constData());
        QVERIFY2(install.out.contains("platforms/libqxcb.so is missing from the folder"),
                 install.out.constData());
        QVERIFY2(install.out.contains("does not run alone"), install.out.constData());
        QVERIFY2(install.out.contains("vantrell-deploy failed (exit status 5): check app"),
                 install.out.constData());
        return;
    }
    QVERIFY2(install.status == 0, install.out.constData());
    QVERIFY2(install.out.contains("verify: ran alone on X11"), install.out.constData());
    QVERIFY(QFile::exists(prefix + "/bin/libQt5Widgets.so.5"));
    QVERIFY(QFile::exists(prefix + "/bin/platforms/libqxcb.so"));
    QVERIFY(QFile::exists(prefix + "/bin/qt.conf"));

    // The suite's own check: moved, started with the system's Qt hidden, it
    // shows its dialog with every Qt library and plugin from its folder.
    if (geteuid() != 0)
        QSKIP("a private mount namespace needs root (the tests run as root in CI)");
    const QString moved = dir.path() + "/elsewhere/app";
    QVERIFY(QDir().mkpath(dir.path() + "/elsewhere"));
    QVERIFY(QDir().rename(prefix + "/bin", moved));
    const DeployedRun alone = runHidden(moved + "/app", systemQtLibraryFiles(), {sysPlugins});
    QVERIFY(alone.started);
    QVERIFY2(alone.out.contains("cancel: Cancel"), alone.out.constData());
    QVERIFY(!alone.loaded.isEmpty());
    for (const QString &path : alone.loaded)
        if (QFileInfo(path).fileName().startsWith("libQt5") || path.contains("/plugins/"))
            QVERIFY2(path.startsWith(moved + '/'), qPrintable(path));
    QVERIFY(alone.loaded.contains(moved + "/platforms/libqxcb.so"));
    checkVerifiedAlone(VANTRELL_DEPLOY_CLI, moved + "/app", sysLib, sysPlugins, {"--quit"});
}

// The edit, build, install loop: a second install into the same prefix
// after a rebuild deploys the new program, whether into its own folder
// (which holds the Qt and the qt.conf of the first install) or into a
// DESTINATION, and the folder starts the new program.
void TestCMakeDeploy::installAgainAfterARebuild_data()
{
    QTest::addColumn<QString>("destination"); // empty: the installed program's folder
    QTest::addColumn<QString>("replaced");    // the closing line's count of the second install
    QTest::newRow("into the program's folder") << QString() << QString();
    QTest::newRow("into a DESTINATION") << "deployed" << "1 replaced";
}

void TestCMakeDeploy::installAgainAfterARebuild()
{
    QFETCH(QString, destination);
    QFETCH(QString, replaced);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString build = dir.path() + "/build", prefix = dir.path() + "/installed";
    const QString folder = prefix + (destination.isEmpty() ? "/bin" : "/" + destination);
    for (const QString mark : {"first", "second"}) {
        QStringList configure{"-S", CMAKE_PROJECT_DIR, "-B", build, "-DCMAKE_BUILD_TYPE=Release",
                              "-DVantrell_DIR=" VANTRELL_BUILD_DIR,
                              "-DCMAKE_INSTALL_PREFIX=" + prefix, "-DBREAK_FOLDER=OFF",
                              "-DBUILD_MARK=" + mark};
        if (!destination.isEmpty())
            configure << "-DDEPLOY_OPTIONS=DESTINATION;" + destination;
        const Command configured = run("cmake", configure);
        QVERIFY2(configured.status == 0, configured.out.constData());
        const Command compiled = run("cmake", {"--build", build});
        QVERIFY2(compiled.status == 0, compiled.out.constData());
        const Command install = run("cmake", {"--install", build});
        QVERIFY2(install.status == 0, install.out.constData());
        QVERIFY2(install.out.contains("verify: ran alone on X11"), install.out.constData());
        if (mark == QLatin1String("second") && !replaced.isEmpty())
            QVERIFY2(install.out.contains(" already there, " + replaced.toUtf8() + ", 0 failed"),
                     install.out.constData());
        // The folder starts the program just built.
        const Command started = run(folder + "/app", {"--quit"}, folder);
        QVERIFY2(started.status == 0, started.out.constData());
        QVERIFY2(started.out.contains("build: " + mark.toUtf8() + '\n'), started.out.constData());
    }
}

// Qt's own translations go with the folder: moved and started alone in
// German, the program's dialog says "Abbrechen"; without them, "Cancel".
void TestCMakeDeploy::translationsFollow_data()
{
    QTest::addColumn<QString>("translations"); // empty: the default
    QTest::addColumn<QString>("cancel");
    QTest::addColumn<bool>("deployed");
    QTest::newRow("every language, the default") << QString() << "Abbrechen" << true;
    QTest::newRow("German and French") << "de,fr" << "Abbrechen" << true;
    QTest::newRow("none") << "none" << "Cancel" << false;
    QTest::newRow("French only") << "fr" << "Cancel" << true;
}

void TestCMakeDeploy::translationsFollow()
{
    QFETCH(QString, translations);
    QFETCH(QString, cancel);
    QFETCH(bool, deployed);
    const QString qtTranslations = QStringLiteral("/usr/share/qt5/translations");
    if (!QFile::exists(qtTranslations + "/qtbase_de.qm"))
        QSKIP("Qt's translations are not installed (qttranslations5-l10n)");
    if (geteuid() != 0)
        QSKIP("a private mount namespace needs root (the tests run as root in CI)");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString app = dir.path() + "/build/app", folder = dir.path() + "/deployed";
    QVERIFY(QDir().mkpath(dir.path() + "/build"));
    QVERIFY(QFile::copy(CANCEL_APP_PATH, app));
    QVERIFY(QFile::setPermissions(app, QFile::permissions(CANCEL_APP_PATH)));

    QStringList arguments{"--bin", sysLib, "--plugins", sysPlugins, "--to", folder, "--timeout", "60"};
    if (!translations.isEmpty())
        arguments << "--translations" << translations;
    const Command deploy = run(VANTRELL_DEPLOY_CLI, arguments + QStringList{"--", app, "--quit"});
    QVERIFY2(deploy.status == 0, deploy.out.constData());
    QCOMPARE(deploy.out.contains("Qt translations: "), deployed);
    QCOMPARE(QFile::exists(folder + "/translations/qtbase_fr.qm"), deployed);
    if (deployed)
        QVERIFY(QFile::exists(folder + "/translations/qt_fr.qm"));

    const QString moved = dir.path() + "/elsewhere/app";
    QVERIFY(QDir().mkpath(dir.path() + "/elsewhere"));
    QVERIFY(QDir().rename(folder, moved));
    const DeployedRun alone = runHidden(moved + "/app", systemQtLibraryFiles(),
                                        {sysPlugins, qtTranslations}, {}, QString(),
                                        {"LANG=de_DE.UTF-8"});
    QVERIFY(alone.started);
    QVERIFY2(alone.out.contains("cancel: " + cancel.toUtf8() + '\n'), alone.out.constData());
    for (const QString &path : alone.loaded)
        if (QFileInfo(path).fileName().startsWith("libQt5"))
            QVERIFY2(path.startsWith(moved + '/'), qPrintable(path));
}

QTEST_MAIN(TestCMakeDeploy)
#include "test_cmake_deploy.moc"
