#include "readplugins.h"

#include "classification.h"

#include <QDir>
#include <QFile>

bool holdsPluginMetadata(const QByteArray &bytes)
{
    return bytes.startsWith("\x7f" "ELF") ? bytes.contains("QTMETADATA ")
                                          : bytes.startsWith("MZ") && bytes.contains("QTMETADATA ");
}

QVector<ExtraFile> pluginsReadNotLoaded(const QStringList &openedFiles, const QSet<QString> &mapped,
                                        const QtFolders &folders)
{
    QVector<ExtraFile> files;
    for (const QString &file : openedFiles) {
        if (mapped.contains(file))
            continue;
        QString relative;
        for (const QString &form : folders.pluginsForms) {
            if (isInDirectory(form, file)) {
                relative = QDir(form).relativeFilePath(file);
                break;
            }
        }
        // A plugin lies in a folder of its kind below the plugins folder.
        if (relative.isEmpty() || !relative.contains(QLatin1Char('/'))
            || relative.startsWith(QLatin1String("../")))
            continue;
        QFile f(file);
        if (!f.open(QIODevice::ReadOnly) || f.size() > (qint64(1) << 30))
            continue;
        const uchar *bytes = f.map(0, f.size());
        if (!bytes)
            continue;
        const bool plugin = holdsPluginMetadata(
            QByteArray::fromRawData(reinterpret_cast<const char *>(bytes), int(f.size())));
        f.unmap(const_cast<uchar *>(bytes));
        if (plugin)
            files.append({file, relative, false});
    }
    return files;
}
