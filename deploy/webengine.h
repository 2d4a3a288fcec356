#pragma once

// Qt WebEngine, deployed whole: its library runs Chromium, which needs a
// helper program, resource files and locales that a run need not have read
// (a moment of one process shows none of them). When QtWebEngineCore is
// deployed, they come along from Qt's configured folders.

#include <QString>
#include <QStringList>
#include <QVector>

struct WebEngineFile
{
    QString source;
    QString target;          // relative to the destination root
    bool executable = false; // the helper: an executable's fix-ups
};

struct WebEngineSet
{
    QVector<WebEngineFile> files;
    int localeFiles = 0;
    qint64 localeBytes = 0;
    bool helperFound = false;
    bool resourcesFound = false;
};

// Whether a module is QtWebEngineCore (by the system's file names).
bool isWebEngineCore(const QString &modulePath);

// The helper (from the library executables folder, or Qt's bin folder where
// the system keeps helpers there), the resources below the data folder's
// "resources/" (qtwebengine_*.pak, icudtl.dat where Qt has one) and every
// locale below the translations folder's "qtwebengine_locales/", each to
// where the deployed Qt looks for it through the folder's qt.conf.
WebEngineSet webEngineFiles(const QString &libraryExecutables, const QString &binFolder,
                            const QString &data, const QString &translations);

// What a folder that holds QtWebEngineCore must hold besides, relative to
// its root: the helper and the main resource file. Qt WebEngine reads them
// only once a page is shown, so a run that ended sooner need not show that
// they are missing.
QStringList webEngineFilesNeeded();

// "Qt WebEngine locales: N files, X MB, in translations/qtwebengine_locales"
QString webEngineLocalesLine(const WebEngineSet &set);

// What differs by system, in webengine_linux.cpp / webengine_windows.cpp.
namespace webengine_os {
bool isWebEngineCoreName(const QString &fileName);
QString helperName();
// The folders the helper is looked for in, in order.
QStringList helperFolders(const QString &libraryExecutables, const QString &binFolder);
// Where the helper goes, relative to the root.
QString helperTarget();
} // namespace webengine_os
