#pragma once

// The entries of a folder, whatever the bytes of their names: Qt's own
// listing (QDir, QDirIterator) leaves out, on Linux, every name that is not
// UTF-8.

#include <QFileInfoList>
#include <QString>

// Every entry of folder but "." and "..", sorted by name as QDir::Name
// sorts, links not followed (QFileInfo tells what each is). Empty when the
// folder can not be read.
QFileInfoList folderEntries(const QString &folder);

// Every entry below folder, at any depth, that is not a folder (files,
// links, others), in no fixed order; links to folders are not followed.
QFileInfoList filesBelow(const QString &folder);
