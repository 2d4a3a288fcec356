/*
 * Reads the names as bytes with readdir, turns them into QFileInfo entries under the folder and
 * sorts them by file name.
 */
#include "folderentries.h"

#include <QDir>
#include <QFile>

#include <dirent.h>

#include <algorithm>
#include <cstring>
#include <memory>

QFileInfoList folderEntries(const QString &folder)
{
    QFileInfoList entries;
    // The deleter closes the folder on every return; it is not called for the null pointer of a
    // failed opendir.
    std::unique_ptr<DIR, int (*)(DIR *)> dir(::opendir(QFile::encodeName(folder).constData()), ::closedir);
    if (!dir)
        return entries;
    const QDir parent(folder);
    while (const dirent *entry = ::readdir(dir.get())) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
            continue;
        entries << QFileInfo(parent.filePath(QFile::decodeName(entry->d_name)));
    }
    std::sort(entries.begin(), entries.end(),
              [](const QFileInfo &a, const QFileInfo &b) { return a.fileName() < b.fileName(); });
    return entries;
}
