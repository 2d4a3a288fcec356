// Replacing a file an earlier deployment placed (Linux): the new copy is
// staged and fixed up beside it as any other, then renamed over it, both in
// its folder reached beneath the root (copyfile_linux.cpp).

#include "copyfile_linux.h"
#include "staging.h"

StageResult stageFileToReplace(const QString &source, const QString &root, const QString &folder,
                               const QByteArray &name, StagedFile &out)
{
    const StageResult result = stageFileToCompare(source, root, folder, name, out);
    out.compareOnly = false;
    out.replaces = true;
    return result;
}

bool placeReplacing(StagedFile &file)
{
    return staging::place(file, true);
}
