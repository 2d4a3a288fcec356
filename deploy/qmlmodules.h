#pragma once

// Deploying QML modules as the QML engine looks for them: a module lies in
// <destination>/qml/<its path below the QML folder>/, its folder being the
// nearest folder at or above one of its files that holds a "qmldir" file.
// The engine reads qmldir, .qml and .js files without mapping them, so a
// module list names only the plugins; the rest of the module comes from its
// folder, and the modules its qmldir depends on or imports from the QML
// folder as well.

#include "qtfolders.h"

#include <QSet>
#include <QString>
#include <QStringList>

class DeployBatch;
class QFileInfo;

// The folder of the destination a file of the QML folder is deployed into:
// <destinationRoot>/qml/<the file's folder below the QML folder>. Empty when
// the file does not lie below the QML folder (as typed or with its links
// resolved).
QString qmlTargetFolder(const QString &modulePath, const QtFolders &folders,
                        const QString &destinationRoot);

// One copy's worth of QML deployment into one destination: remembers the
// module folders done and the files written, so that a module named by
// several others, or holding several listed files, is deployed once.
class QmlDeployment
{
public:
    enum Mode { Copy, PlanOnly };
    // With PlanOnly nothing is written: deploy() goes through the same steps
    // and plannedCopies() says what it would have copied.
    // With a batch, files are copied through it (staged, fixed up, named
    // when complete by its finish); otherwise straight to their targets.
    QmlDeployment(const QtFolders &folders, const QString &destinationRoot, Mode mode = Copy,
                  DeployBatch *batch = nullptr);

    // Deploys the module holding modulePath (a plugin the program loaded):
    // the module folder's qmldir, the plugins it names, its .qml, .js, .mjs
    // and .qmltypes files and those of its sub-folders that are no module of
    // their own, then, the same way, every module its qmldir files name with
    // "depends" or "import" that lies in the QML folder. A file that is
    // there already is never replaced. A link is copied as the file it
    // names when that lies in the Qt installation, and never followed out
    // of it (notes() says so). True when modulePath itself was
    // copied by this deployment and no other file of the modules failed;
    // false when it was there before, lies outside the QML folder or a copy
    // failed. writtenFiles receives every file written.
    bool deploy(const QString &modulePath, QStringList *writtenFiles);

    // True when at least one file was written under <destinationRoot>/qml.
    bool wroteAny() const { return !written.isEmpty(); }

    // In PlanOnly mode, one "SOURCE -> TARGET" line per file deploy() would
    // have copied, in order.
    const QStringList &plannedCopies() const { return planned; }

    // One line per file or module folder that is a link out of the Qt
    // installation and was therefore not deployed.
    const QStringList &notes() const { return notesList; }

private:
    // The module folder (in the QML folder) that holds the file, empty for none.
    QString moduleFolderOf(const QString &file) const;
    // The module folder named by a qmldir line's module and version, empty
    // when the QML folder has none.
    QString moduleFolderFor(const QString &uri, const QString &version) const;
    // The folder below the QML folder (relative, "/"-separated), or an empty
    // text when folder does not lie inside it.
    QString relativeFolder(const QString &folder) const;
    // Copies source into targetFolder under name (else its own name).
    bool copyInto(const QString &source, const QString &targetFolder, QStringList *writtenFiles,
                  const QString &name = QString());
    // A link of the QML folder that leads out of the Qt installation: not
    // followed, said in a line. False for a file or a link that stays inside.
    bool leadsOutOfQt(const QFileInfo &entry);
    void noteLinkOut(const QString &path);
    bool deployFolder(const QString &moduleFolder, QStringList *writtenFiles);
    bool copyFolderFiles(const QString &folder, const QString &targetFolder, bool moduleFolder,
                         const QStringList &plugins, QStringList *writtenFiles);

    QtFolders folders;
    QString root;
    Mode mode;
    DeployBatch *batch;
    QStringList planned;
    QStringList notesList;
    QSet<QString> foldersDone;
    QSet<QString> written; // targets written by this deployment
};
