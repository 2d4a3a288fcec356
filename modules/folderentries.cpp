/*
 * Walks the tree with a stack of pending folders instead of recursion; links are listed but never
 * entered, so link cycles cannot trap it.
 */
#include "folderentries.h"

QFileInfoList filesBelow(const QString &folder)
{
    QFileInfoList files;
    QStringList folders{folder};
    while (!folders.isEmpty()) {
        for (const QFileInfo &entry : folderEntries(folders.takeLast())) {
            if (entry.isDir() && !entry.isSymLink())
                folders << entry.absoluteFilePath();
            else
                files << entry;
        }
    }
    return files;
}
