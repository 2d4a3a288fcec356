#pragma once

// Reading back what a deployment wrote on Linux: file contents, the
// run-time search path of a copy, and the tools that set up its sources.

#include "elfdynamic.h"

#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>

// The qt.conf a deployment writes beside the executable.
inline const QByteArray qtConf = "[Paths]\nPrefix = .\nPlugins = .\n";

inline QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

// "RUNPATH x", "RPATH x", "both" or "none"; "<no ELF>" for other files.
inline QString searchPath(const QString &file)
{
    ElfDynamic d;
    if (!readElfDynamic(file, d))
        return QStringLiteral("<no ELF>");
    if (d.hasRunpath && d.hasRpath)
        return QStringLiteral("both");
    if (d.hasRunpath)
        return QStringLiteral("RUNPATH ") + d.runpath;
    if (d.hasRpath)
        return QStringLiteral("RPATH ") + d.rpath;
    return QStringLiteral("none");
}

// Runs a tool to its end; true when it exited with 0.
inline bool runTool(const QString &program, const QStringList &arguments)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(program, arguments);
    return p.waitForFinished(120000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}
