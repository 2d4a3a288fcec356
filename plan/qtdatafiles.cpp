#include "qtdatafiles.h"

#include "classification.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

bool isElfFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) && file.read(4) == "\x7f" "ELF";
}

// The path of file below folder (as given or resolved), empty when outside.
QString relativeBelow(const QString &folder, const QString &file)
{
    if (folder.isEmpty())
        return {};
    const QString clean = QDir::cleanPath(QDir(folder).absolutePath());
    for (const QString &form : {clean, QFileInfo(clean).canonicalFilePath()})
        if (!form.isEmpty() && isInDirectory(form, file))
            return QDir(form).relativeFilePath(file);
    return {};
}

// The system's shared folders, which hold far more than one Qt's data.
bool isSharedSystemFolder(const QString &folder)
{
    static const QStringList shared{QStringLiteral("/"), QStringLiteral("/usr"),
                                    QStringLiteral("/usr/share"), QStringLiteral("/usr/local"),
                                    QStringLiteral("/usr/local/share"), QStringLiteral("/opt")};
    return shared.contains(QDir::cleanPath(QDir::fromNativeSeparators(folder)));
}

} // namespace

QString qtDataTarget(const QString &file, const QtPaths &paths)
{
    QString relative = relativeBelow(paths.translations, file);
    if (!relative.isEmpty() && !relative.startsWith(QLatin1String("../")))
        return QStringLiteral("translations/") + relative;
    if (isSharedSystemFolder(paths.data))
        return {};
    relative = relativeBelow(paths.data, file);
    if (!relative.isEmpty() && !relative.startsWith(QLatin1String("../")))
        return relative;
    return {};
}

QVector<ExtraFile> qtDataFilesToDeploy(QStringList &opened, const QSet<QString> &mapped,
                                       const QtPaths &paths)
{
    QVector<ExtraFile> files;
    if (!paths.isKnown())
        return files;
    QStringList rest;
    for (const QString &file : opened) {
        const QString target = mapped.contains(file) ? QString() : qtDataTarget(file, paths);
        if (target.isEmpty()) {
            rest << file;
            continue;
        }
        if (QFileInfo(file).isFile() && !isElfFile(file))
            files.append({file, target, false});
    }
    opened = rest;
    return files;
}
