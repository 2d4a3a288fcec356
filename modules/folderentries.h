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
