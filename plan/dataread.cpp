/*
 * Boils the files a run opened down to counts per folder and words those counts as report lines or
 * JSON. dataReadElsewhere filters first and groups afterwards, and the writers below only format
 * its result. The filter looks at the disk as it is now, so a file deleted since it was opened
 * drops out.
 */
#include "dataread.h"

#include "classification.h"
#include "folderkinds.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>

namespace {

// A file that can not be opened, or is shorter than four bytes, is no ELF file here.
bool isElfFile(const QString &path)
{
    QFile file(path);
    // The literal is split because a hex escape takes every hex digit after it: unsplit, the E
    // would join \x7f.
    return file.open(QIODevice::ReadOnly) && file.read(4) == "\x7f" "ELF";
}

bool belowAny(const QStringList &folders, const QString &path)
{
    for (const QString &folder : folders) {
        if (folder.isEmpty())
            continue;
        if (isInDirectory(folder, path))
            return true;
        // Only the folder is resolved, path is compared as given: with /a/qt linking to /b/qt,
        // /b/qt/x matches through this second test alone.
        const QString resolved = QFileInfo(folder).canonicalFilePath();
        if (!resolved.isEmpty() && resolved != folder && isInDirectory(resolved, path))
            return true;
    }
    return false;
}

// The folder a file's data is named by.
QString dataFolder(const QString &file)
{
    for (const char *top : {"/usr/share/", "/usr/local/share/", "/opt/"}) {
        const QString prefix = QLatin1String(top);
        if (file.startsWith(prefix)) {
            // For /usr/share/foo/a/b.dat the prefix is 11 long, the slash is found at 14 and
            // /usr/share/foo is left. A file directly in /usr/share has no further slash and gets
            // its own folder below.
            const int slash = file.indexOf(QLatin1Char('/'), prefix.size());
            if (slash > 0)
                return file.left(slash);
        }
    }
    return QFileInfo(file).path();
}

} // namespace

QVector<DataFolderRead> dataReadElsewhere(const QStringList &opened, const QSet<QString> &mapped,
                                          const QtPaths &qt, const QStringList &own,
                                          const QString &home)
{
    QStringList skip = own;
    // A folder that is the system's own (a prefix /usr) holds far more than Qt.
    for (const QString &folder : {qt.prefix, qt.data, qt.translations, qt.libraryExecutables,
                                  qt.qmlImports, qt.plugins})
        if (isQtOwnFolder(folder, home))
            skip << folder;
    QVector<DataFolderRead> reads;
    for (const QString &file : opened) {
        // The test that opens the file comes last, after the cheaper ones have dropped what they
        // can.
        if (mapped.contains(file) || isSystemOrUserFile(file, home) || belowAny(skip, file)
            || !QFileInfo(file).isFile() || isElfFile(file))
            continue;
        const QString folder = dataFolder(file);
        // A linear search over a vector keeps the folders in the order first read, which a hash
        // would lose.
        auto it = std::find_if(reads.begin(), reads.end(),
                               [&](const DataFolderRead &r) { return r.folder == folder; });
        if (it == reads.end())
            reads.append({folder, 1});
        else
            ++it->files;
    }
    return reads;
}

namespace {

// "1 file below FOLDER", "N files below FOLDER"
QString filesBelow(const DataFolderRead &read)
{
    return QString::number(read.files)
        + (read.files == 1 ? QStringLiteral(" file below ") : QStringLiteral(" files below "))
        + QDir::toNativeSeparators(read.folder);
}

} // namespace

QString dataReadLine(const DataFolderRead &read)
{
    return QStringLiteral("read ") + filesBelow(read) + QStringLiteral("; not deployed");
}

QString dataReadCounts(const QVector<DataFolderRead> &reads)
{
    QStringList counts;
    for (const DataFolderRead &read : reads)
        counts << filesBelow(read);
    return counts.join(QStringLiteral(", "));
}

QJsonArray dataReadToJson(const QVector<DataFolderRead> &reads)
{
    QJsonArray list;
    for (const DataFolderRead &read : reads)
        list.append(QJsonObject{{QStringLiteral("folder"), QDir::toNativeSeparators(read.folder)},
                                {QStringLiteral("files"), read.files}});
    return list;
}
