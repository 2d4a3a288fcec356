// On Windows the loader looks beside the executable first, and Qt looks for
// plugins there too: a copied folder of a Widgets program runs as it stands.
// QML modules are looked for in the "qml" folder of Qt's prefix. A
// relocatable Qt (5.14 and later) finds <root>/qml from where the copied
// Qt5Core.dll lies; a Qt built with a fixed prefix would look in the
// installation it was built for. So a copied executable with QML modules in
// <root>/qml gets a qt.conf beside it that names its folder as the prefix.

#include "deploy.h"
#include "staging.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

bool wroteQmlModules(const QString &destinationRoot, const QStringList &writtenFiles)
{
    const QString qml = QDir::fromNativeSeparators(destinationRoot) + QStringLiteral("/qml/");
    for (const QString &file : writtenFiles)
        if (QDir::fromNativeSeparators(file).startsWith(qml, Qt::CaseInsensitive))
            return true;
    return false;
}

// qt.conf beside the copied executable when QML modules were copied.
QStringList writeQtConf(const QString &destinationRoot, const QStringList &writtenFiles,
                        const QString &copiedExecutable, const QString &pluginsBelow)
{
    if (copiedExecutable.isEmpty()
        || (pluginsBelow.isEmpty() && !wroteQmlModules(destinationRoot, writtenFiles)))
        return {};
    const QString conf = QFileInfo(copiedExecutable).absolutePath() + QStringLiteral("/qt.conf");
    if (QFileInfo::exists(conf))
        return {}; // never replaced
    QFile file(conf);
    const QByteArray text = "[Paths]\r\nPrefix = .\r\nPlugins = "
        + (pluginsBelow.isEmpty() ? QByteArray(".") : QFile::encodeName(pluginsBelow)) + "\r\n";
    if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        const bool written = file.write(text) == text.size();
        file.close();
        if (written)
            return {};
        file.remove();
    }
    return {QObject::tr("Can not write ") + conf};
}

} // namespace

QStringList finishStaged(const QString &root, QVector<StagedFile> &files, int executable,
                         const QString &, QStringList &, const QString &pluginsBelow,
                         const QString &)
{
    QStringList failures;
    QStringList written;
    for (StagedFile &f : files) {
        if (f.replaces ? placeReplacing(f) : placeStaged(f))
            written << f.target;
        else if (!f.linkBelow.isEmpty())
            failures << linkBelowLine(f.source, root, f.linkBelow);
        else if (!f.foundThere)
            failures << QObject::tr("Can not copy file: ") + QDir::toNativeSeparators(f.source)
                            + QObject::tr(" to ") + QDir::toNativeSeparators(root)
                            + placeFailureReason(f.target);
    }
    const QString copiedExecutable =
        executable >= 0 && files[executable].placed ? files[executable].target : QString();
    return failures + writeQtConf(root, written, copiedExecutable, pluginsBelow);
}
