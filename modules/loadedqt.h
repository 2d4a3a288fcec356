#pragma once

// Whether the Qt named in the bin and plugins fields is the Qt the program
// loaded.

#include <QString>
#include <QStringList>

struct QtFolders;

// One line for each field whose folder is not where the program loaded that
// part of its Qt from, naming the folder it came from:
// - the bin folder holds no QtCore the program loaded (modules holds one);
// - the program loaded plugins from its QtCore's configured plugins folder
//   (its qt.conf beside applicationFolder, else what QtCore holds), and none
//   of them from the plugins folder.
// None for a program that loaded no QtCore, and none for an empty field.
QStringList qtFieldsNotLoadedLines(const QStringList &modules, const QtFolders &folders,
                                   const QString &applicationFolder);
