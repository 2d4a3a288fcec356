#pragma once

// The window's Copy of Qt WebEngine whole (deploy/webengine.h): its helper,
// resources and locales go along whenever QtWebEngineCore is copied, since
// one moment of one process shows none of them.

#include <QStringList>

class DeployBatch;

// When a module of checkedModules is QtWebEngineCore: adds the files to the
// batch, taking Qt's folders from the QtCore among modules (or in the bin
// folder) and the qt.conf beside the executable, and returns the lines for
// the message list (the locales' weight, what could not be copied).
QStringList copyWebEngine(DeployBatch &batch, const QStringList &checkedModules,
                          const QStringList &modules, const QString &executable,
                          const QString &binFolder, const QString &root);
