#pragma once

// Starting a deployed program alone, as on a machine without the Qt it was
// built with: in a private mount namespace (which needs root) where the
// source's Qt libraries and plugins are hidden, with an empty environment but
// for the display. Linux only.

#include "elfdynamic.h"
#include "modulelist.h"

#include <QtTest>

// The system's library folder, and its Qt plugins.
inline const QString sysLib = QStringLiteral("/usr/lib/x86_64-linux-gnu");
inline const QString sysPlugins = sysLib + "/qt5/plugins";

// text as one word for sh.
inline QString shellQuoted(QString text)
{
    return "'" + text.replace("'", "'\\''") + "'";
}

// The system's Qt libraries as real files, their links left out.
inline QStringList systemQtLibraryFiles()
{
    QStringList files;
    QDirIterator it(sysLib, {"libQt5*.so.*"}, QDir::Files);
    while (it.hasNext()) {
        const QString file = it.next();
        if (!QFileInfo(file).isSymLink())
            files << file;
    }
    return files;
}

struct DeployedRun
{
    bool started = false;
    QByteArray out;     // what the program wrote, both channels
    QStringList loaded; // its modules once it had read its GIF (or failed to)
};

// Shell lines that leave in the system's library folder nothing but the
// given libraries (real paths, as a process's maps name them), each under its
// own name and its soname: the libraries of a machine with only the base
// system. The new folder is built in scratch (an empty folder) and laid over
// the system's at the end, so these lines come last before the program. To
// run inside a mount namespace of its own.
inline QString baseSystemOnly(const QStringList &libraries, const QString &scratch)
{
    QString script = "mount -t tmpfs none " + shellQuoted(scratch) + "\n";
    for (const QString &path : libraries) {
        if (!path.startsWith(sysLib + '/'))
            continue;
        const QString relative = path.mid(sysLib.size() + 1);
        const QString file = scratch + '/' + relative;
        const QString folder = QFileInfo(file).path();
        script += "mkdir -p " + shellQuoted(folder) + "\n: > " + shellQuoted(file)
            + "\nmount --bind " + shellQuoted(path) + ' ' + shellQuoted(file) + "\n";
        const QString soname = elfSoname(path);
        if (!soname.isEmpty() && !soname.contains('/') && soname != QFileInfo(path).fileName())
            script += "ln -sf " + shellQuoted(QFileInfo(path).fileName()) + ' '
                + shellQuoted(folder + '/' + soname) + "\n";
    }
    return script + "mount --rbind " + shellQuoted(scratch) + ' ' + shellQuoted(sysLib) + "\n";
}

// The shell lines that start program (with arguments) with each of
// hiddenFiles covered by /dev/null and each of hiddenFolders by an empty
// tmpfs, then the lines of setup, with an empty environment but for the
// display. For sh -c inside a mount namespace of its own.
inline QString hiddenRunScript(const QString &program, const QStringList &hiddenFiles,
                               const QStringList &hiddenFolders,
                               const QStringList &arguments = QStringList(),
                               const QString &setup = QString(),
                               const QStringList &environment = QStringList())
{
    // A home beside the program's folder, in the test's own tree: with an
    // empty environment the program would keep its caches (the QML
    // engine's compiled files) below the machine's root. Made before the
    // system's files are hidden.
    const QString home = QFileInfo(program).absolutePath() + "/../home";
    QString script = "set -e\nmkdir -p " + shellQuoted(home) + "\n";
    for (const QString &file : hiddenFiles)
        script += "mount --bind /dev/null " + shellQuoted(file) + "\n";
    for (const QString &folder : hiddenFolders)
        script += "mount -t tmpfs none " + shellQuoted(folder) + "\n";
    script += setup;
    // An empty environment but for the display (and its key, where the X
    // server asks for one) and that home.
    script += "exec env -i DISPLAY=" + shellQuoted(qEnvironmentVariable("DISPLAY"))
        + " HOME=" + shellQuoted(home);
    if (qEnvironmentVariableIsSet("XAUTHORITY"))
        script += " XAUTHORITY=" + shellQuoted(qEnvironmentVariable("XAUTHORITY"));
    for (const QString &variable : environment)
        script += ' ' + shellQuoted(variable);
    script += ' ' + shellQuoted(program);
    for (const QString &argument : arguments)
        script += ' ' + shellQuoted(argument);
    return script + "\n";
}

// Starts the program of hiddenRunScript in a mount namespace of its own;
// waits until it says whether it could read its GIF (or ends), reads its
// modules and ends it.
inline DeployedRun runHidden(const QString &program, const QStringList &hiddenFiles,
                             const QStringList &hiddenFolders,
                             const QStringList &arguments = QStringList(),
                             const QString &setup = QString(),
                             const QStringList &environment = QStringList())
{
    const QString script =
        hiddenRunScript(program, hiddenFiles, hiddenFolders, arguments, setup, environment);
    DeployedRun run;
    QProcess process;
    process.setWorkingDirectory("/");
    process.setProcessChannelMode(QProcess::MergedChannels);
    // unshare and sh exec the program: the process started is the program.
    process.start("unshare", {"-m", "--propagation", "private", "sh", "-c", script});
    run.started = process.waitForStarted(10000);
    if (!run.started)
        return run;
    while (!run.out.contains("loaded") && !run.out.contains("no gif")
           && process.state() == QProcess::Running && process.waitForReadyRead(20000))
        run.out += process.readAll();
    run.loaded = modulesOf(process.processId());
    process.kill();
    process.waitForFinished();
    run.out += process.readAll();
    return run;
}

// The program read its GIF, and every Qt library and plugin it loaded came
// from folder (among them the widgets library, the X11 platform plugin and
// the GIF plugin, loaded at run time); the C library from the system.
inline void checkStartedAlone(const DeployedRun &run, const QString &folder,
                              const QString &program, const QString &libc)
{
    QVERIFY(run.started);
    QVERIFY2(run.out.contains("loaded"), run.out.constData());
    const QStringList &loaded = run.loaded;
    QVERIFY(!loaded.isEmpty());
    QCOMPARE(loaded.first(), program);
    for (const QString &path : loaded)
        if (QFileInfo(path).fileName().startsWith("libQt5") || path.contains("/plugins/"))
            QVERIFY2(path.startsWith(folder + '/'), qPrintable(path));
    QVERIFY(loaded.contains(folder + "/libQt5Widgets.so.5"));
    QVERIFY(loaded.contains(folder + "/platforms/libqxcb.so"));
    QVERIFY(loaded.contains(folder + "/imageformats/libqgif.so"));
    QVERIFY2(loaded.contains(libc), qPrintable(loaded.join('\n')));
}

// vantrell-deploy (at cli) --verify-only on a deployed folder's program, with
// the source's Qt folders: the folder must run alone, exit status 0 and the
// closing line said.
inline void checkVerifiedAlone(const QString &cli, const QString &program, const QString &bin,
                               const QString &plugins, const QStringList &arguments = QStringList())
{
    QProcess verify;
    verify.start(cli, QStringList{"--verify-only", "--bin", bin, "--plugins", plugins, "--timeout",
                                  "60", "--", program} + arguments);
    QVERIFY(verify.waitForStarted(10000));
    QVERIFY(verify.waitForFinished(120000));
    const QByteArray out = verify.readAllStandardOutput();
    const QByteArray err = verify.readAllStandardError();
    QVERIFY2(verify.exitStatus() == QProcess::NormalExit && verify.exitCode() == 0,
             (out + err).constData());
    QVERIFY2(out.contains("verify: ran alone on X11"), out.constData());
}
