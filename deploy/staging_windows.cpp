// On Windows a copy goes straight to its target: QFile::copy refuses an
// existing target and writes the new file before it has its name, and the
// loader needs no changes to the files; the folder's own fix-ups (qt.conf)
// come at the end.

#include "deploy.h"
#include "staging.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

StageResult stageFile(const QString &source, const QString &folder, const QByteArray &name,
                      StagedFile &out)
{
    out = StagedFile();
    out.source = source;
    out.folder = folder;
    out.name = name;
    out.target = folder + QDir::separator() + QString::fromUtf8(name);
    const QFileInfo there(out.target);
    if (there.exists() || there.isSymLink())
        return StageResult::Exists;
    if (!QFile::copy(source, out.target))
        return StageResult::Failed;
    out.temporary = out.target;
    out.placed = true;
    return StageResult::Staged;
}

void discardStaged(StagedFile &)
{
}

void removeStaleTemporaries(const QString &)
{
}

QStringList finishStaged(const QString &root, QVector<StagedFile> &files, int executable,
                         const QString &, QStringList &)
{
    QStringList written;
    for (const StagedFile &f : files)
        written << f.target;
    return fixUpDeployment(root, written, executable >= 0 ? files[executable].target : QString());
}
