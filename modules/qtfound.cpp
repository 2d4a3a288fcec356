/*
 * Works out which bin and plugins folders to use when one or both were not given. qtOfQtCore and
 * qtOfQmake each probe one source and return either a full pair or an empty result.
 * chooseQtFolders probes nothing itself: the caller passes in both results, and it fills the gaps
 * from one of them.
 */
#include "qtfound.h"

#include "qtpaths.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

QtInstallFolders qtOfQtCore(const QString &qtCore)
{
    QtInstallFolders found;
    if (qtCore.isEmpty())
        return found;
    const QString folder = QDir::cleanPath(QFileInfo(qtCore).absolutePath());
    QtPaths paths;
    // qmake is asked only when QtCore's own table cannot be read; a table that names no plugins
    // folder ends in an unknown result below.
    if (!qtPathsFromQtCore(qtCore, paths) && !qtPathsFromQmake(folder, QString(), paths))
        return found;
    if (paths.plugins.isEmpty())
        return found;
    found.bin = folder;
    found.plugins = QDir::cleanPath(paths.plugins);
    found.from = QStringLiteral("the program's QtCore");
    return found;
}

QHash<QString, QString> qmakeQueryValues(const QByteArray &output)
{
    QHash<QString, QString> values;
    const QStringList lines =
        QString::fromLocal8Bit(output).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString &line : lines) {
        // Only the first colon separates, so "QT_INSTALL_BINS:C:/Qt/bin" keeps its drive letter.
        // Position 0 means an empty key, -1 no colon.
        const int colon = line.indexOf(QLatin1Char(':'));
        if (colon <= 0)
            continue;
        const QString value = line.mid(colon + 1).trimmed();
        values.insert(line.left(colon).trimmed(),
                      value.isEmpty() ? QString()
                                      : QDir::cleanPath(QDir::fromNativeSeparators(value)));
    }
    return values;
}

QtInstallFolders qtOfQmake(const QString &tool)
{
    QtInstallFolders found;
    if (tool.isEmpty())
        return found;
    const QString binKey = qtpaths_os::qmakeBinKey();
    const QString pluginsKey = QStringLiteral("QT_INSTALL_PLUGINS");
    QProcess process;
    process.start(tool, {QStringLiteral("-query"), binKey, pluginsKey});
    // Also false when the tool could not be started. After ten seconds it is killed and waited
    // for, so the QProcess is not destroyed while its child still runs.
    if (!process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished();
        return found;
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return found;
    const QHash<QString, QString> values = qmakeQueryValues(process.readAllStandardOutput());
    found.bin = values.value(binKey);
    found.plugins = values.value(pluginsKey);
    // One folder without the other is dropped, so a caller never gets half a pair.
    if (!found.isKnown())
        return QtInstallFolders();
    found.from = QDir::toNativeSeparators(tool);
    return found;
}

QString qmakeOnPath()
{
    // The order of names outranks the order of PATH: a later name is tried only when the earlier
    // one is in none of PATH's folders.
    for (const QString &name : qtpaths_os::qmakeOnPathNames()) {
        const QString tool = QStandardPaths::findExecutable(name);
        if (!tool.isEmpty())
            return tool;
    }
    return QString();
}

QtChoice chooseQtFolders(const QString &givenBin, const QString &givenPlugins,
                         const QtInstallFolders &fromQtCore, const QtInstallFolders &fromQmake)
{
    QtChoice choice;
    choice.bin = givenBin;
    choice.plugins = givenPlugins;
    if (!givenBin.isEmpty() && !givenPlugins.isEmpty()) {
        choice.found = true;
        return choice;
    }
    // One source serves for all that is missing; a bin from QtCore is never paired with plugins
    // from qmake.
    const QtInstallFolders &source = fromQtCore.isKnown() ? fromQtCore : fromQmake;
    if (!source.isKnown()) {
        QStringList missing;
        if (givenBin.isEmpty())
            missing << QStringLiteral("--bin");
        if (givenPlugins.isEmpty())
            missing << QStringLiteral("--plugins");
        choice.line = QStringLiteral("no Qt found (no QtCore the program loaded, no qmake on "
                                     "PATH): give ")
            + missing.join(QStringLiteral(" and "));
        return choice;
    }
    // Gets at least one entry, since the case of both given has returned above. With only bin
    // given, the line names just the plugins folder.
    QStringList taken;
    if (givenBin.isEmpty()) {
        choice.bin = source.bin;
        taken << QStringLiteral("bin ") + QDir::toNativeSeparators(source.bin);
    }
    if (givenPlugins.isEmpty()) {
        choice.plugins = source.plugins;
        taken << QStringLiteral("plugins ") + QDir::toNativeSeparators(source.plugins);
    }
    choice.found = true;
    choice.line = QStringLiteral("Qt taken from ") + source.from + QStringLiteral(": ")
        + taken.join(QStringLiteral(", "));
    return choice;
}
