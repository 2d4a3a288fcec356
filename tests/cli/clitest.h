#pragma once

// Running vantrell-deploy as a build script does, and a Qt installation of
// the test's own for it to sort against.

#include <QtTest>

#include <csignal>

struct CliRun
{
    int status = -1;
    QByteArray out; // standard output: the program's own lines, then ours
    QByteArray err;
    QStringList errLines() const
    {
        return QString::fromLocal8Bit(err).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
};

// Starts vantrell-deploy with arguments; the caller talks to it and waits.
inline void startCli(QProcess &process, const QStringList &arguments)
{
    process.setProgram(QStringLiteral(DEPLOY_CLI_PATH));
    process.setArguments(arguments);
    process.start();
}

inline CliRun finishCli(QProcess &process, int timeoutMs = 60000)
{
    CliRun run;
    process.closeWriteChannel();
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
    }
    run.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}

inline CliRun runCli(const QStringList &arguments, int timeoutMs = 60000)
{
    QProcess process;
    startCli(process, arguments);
    return finishCli(process, timeoutMs);
}

// A Qt installation laid out as the fields name it: root/qt/lib and
// root/qt/plugins/imageformats holding a copy of the watch plugin.
struct FakeQt
{
    QString bin;
    QString plugins;
    QString plugin; // the plugin's path under plugins

    explicit FakeQt(const QString &root)
        : bin(root + QStringLiteral("/qt/lib")), plugins(root + QStringLiteral("/qt/plugins")),
          plugin(plugins + QStringLiteral("/imageformats/libwatchplugin.so"))
    {
        QDir().mkpath(bin);
        QDir().mkpath(plugins + QStringLiteral("/imageformats"));
        QFile::copy(QStringLiteral(WATCH_PLUGIN_PATH), plugin);
        QFile::copy(QStringLiteral(FIXTURE_CORE_PATH), bin + QStringLiteral("/libfixturecore.so"));
    }
};

// The modules of a --list file: path -> (group, checked), in file order.
struct ListedModule
{
    QString group;
    QString path;
    bool checked;
    bool operator==(const ListedModule &o) const
    {
        return group == o.group && path == o.path && checked == o.checked;
    }
};

inline QList<ListedModule> readList(const QString &file)
{
    QFile f(file);
    QList<ListedModule> modules;
    if (!f.open(QIODevice::ReadOnly))
        return modules;
    const QJsonArray list = QJsonDocument::fromJson(f.readAll()).object().value("modules").toArray();
    for (const QJsonValue &v : list) {
        const QJsonObject o = v.toObject();
        modules.append({o.value("group").toString(), o.value("path").toString(),
                        o.value("checked").toBool()});
    }
    return modules;
}

inline bool listHas(const QList<ListedModule> &modules, const QString &path)
{
    for (const ListedModule &m : modules)
        if (m.path == path)
            return true;
    return false;
}

inline char *toString(const ListedModule &m)
{
    return QTest::toString(m.group + QLatin1Char(' ') + m.path
                           + (m.checked ? QStringLiteral(" checked") : QStringLiteral(" unchecked")));
}

// A copy of a test program under root/build with a name of its own; empty
// on failure.
inline QString copyProgram(const QString &source, const QString &root, const QString &name)
{
    QDir().mkpath(root + "/build");
    const QString path = root + "/build/" + name;
    if (!QFile::copy(source, path))
        return QString();
    QFile::setPermissions(path, QFile::permissions(source));
    return path;
}
