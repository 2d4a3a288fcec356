#pragma once

// Which folders are Qt's, the system's and the user's: one rule for every
// file a deployment takes from where a run read it.

#include <QString>

// True when file lies below one of the system's own folders (its
// configuration, libraries, programs, devices and the data every desktop
// program shares) or one of the user's (settings, caches, keys and the data
// of every program below home), or when the user alone may read it: such a
// file belongs to the machine or the user, never to a deployed program.
// qtFolder, where given, is the folder of Qt's the file was read below: one
// that lies inside such a folder (the distribution's plugins and QML
// folders below /usr/lib) holds Qt's own files, so that folder does not
// count for the files below it; a file the user alone may read still does.
bool isSystemOrUserFile(const QString &file, const QString &home,
                        const QString &qtFolder = QString());

// True when folder is a general folder of the system or of the user's home:
// one that is, holds or lies below one of the folders isSystemOrUserFile
// excludes (/, /usr, /usr/share, /etc, ~/.local, ~/.config, ...), or is or
// holds the users' folders (/home, home itself), the programs of many
// vendors (/opt) or the temporary files (/tmp). Such a folder is nobody's
// own, so never Qt's data or translations folder. Compared as given and
// resolved.
bool isGeneralFolder(const QString &folder, const QString &home);

// True when a folder Qt's configuration names (its prefix, data,
// translations, ...) is Qt's own: given, and no general folder (the
// distribution's Qt below /usr/lib counts as the system's).
bool isQtOwnFolder(const QString &folder, const QString &home);
