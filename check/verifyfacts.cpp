// The recording step's last part: what the judge needs to know of the
// folder and of the run's modules, read once, as plain values.

#include "verifyjudge.h"

#include "dataread.h"
#include "folderentries.h"
#include "modulelist.h"
#include "nativestring.h"
#include "neededlibraries.h"
#include "pathcompare.h"
#include "readfiles.h"
#include "runview.h"
#include "verifystart.h"

#include <QDir>
#include <QFileInfo>

namespace {

QString canonicalOr(const QString &path)
{
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(QDir(path).absolutePath()) : canonical;
}

} // namespace

void gatherFacts(const VerifyRequest &request, VerifyRecord &record)
{
    FolderFacts &facts = record.facts;
    facts.folder = canonicalOr(request.folder);
    facts.systemFolder = request.systemRoot.isEmpty() ? QString() : canonicalOr(request.systemRoot);
    facts.home = canonicalOr(QDir::homePath());
    QStringList folderFiles;
    // Every name, UTF-8 or not (Qt's own listing leaves such names out).
    for (const QFileInfo &info : filesBelow(facts.folder)) {
        const QString file = info.filePath();
        folderFiles << file;
        facts.files.insert(comparablePath(file));
        facts.names.insert(info.fileName());
    }

    for (const QString &line : record.errorTail) {
        const QString path = loaderErrorPath(line);
        if (!path.isEmpty())
            facts.resolved.insert(path, QFileInfo(path).canonicalFilePath());
    }

    if (!request.systemRoot.isEmpty())
        for (const QString &name : record.importsNotLoaded)
            for (const QString &folder : {QString(), QStringLiteral("/system32"), QStringLiteral("/SysWOW64")})
                if (QFileInfo::exists(request.systemRoot + folder + QLatin1Char('/') + name))
                    facts.importsInSystem.insert(name);

    const RunView view = viewRun(request, record);
    // What the folder's libraries and the run's modules ask for, and the
    // name each is asked for by; the expected ones too.
    QStringList libraries = view.modules;
    for (const QString &file : folderFiles)
        if (!view.used.contains(comparablePath(file)))
            libraries << file;
    for (auto it = request.expectedModules.cbegin(); it != request.expectedModules.cend(); ++it)
        if (facts.files.contains(comparablePath(it.key())) && !libraries.contains(it.key()))
            libraries << it.key();
    for (const QString &library : libraries) {
        const QString key = comparablePath(library);
        const QSet<QByteArray> needed = neededLibraryNames({library});
        if (!needed.isEmpty())
            facts.needed.insert(key, needed);
        facts.askedAs.insert(key, loaderName(library));
    }

    // Sorted as a deployment sorts them: the folder's program is the
    // executable and the folder's files are what was deployed, so what they
    // need (by the names they ask for) is what a deployment takes along,
    // the base system left out.
    facts.sorted = classifyModules(view.judged, request.folders, request.systemRoot, {},
                                   {request.program}, view.inFolder);

    if (!record.watched.openedFilesRecorded)
        return;
    const QSet<QString> mapped(view.modules.cbegin(), view.modules.cend());
    for (const ExtraFile &file : readFilesToDeploy(view.read, mapped, request.folders, request.systemRoot,
                                                      facts.home))
        facts.readToDeploy << file.source;
    // Data read outside the folder, Qt's folders and the system's, as a
    // deployment names it.
    QStringList data;
    for (const QString &path : view.read)
        if (!record.hiddenFiles.contains(path))
            data << path;
    const QtFolders &qt = request.folders;
    facts.dataRead = dataReadElsewhere(data, mapped, qt.configured(),
                                       {facts.folder, qt.bin, qt.plugins, qt.root, qt.qml, record.scratch},
                                       facts.home);
}
