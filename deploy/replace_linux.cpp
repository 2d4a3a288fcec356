// Replacing a file an earlier deployment placed (Linux): the new copy is
// staged and fixed up beside it as any other, then renamed over it.

#include "copyfile_linux.h"
#include "staging.h"

StageResult stageFileToReplace(const QString &source, const QString &folder,
                               const QByteArray &name, StagedFile &out)
{
    const StageResult result = stageFileToCompare(source, folder, name, out);
    out.compareOnly = false;
    out.replaces = true;
    return result;
}

bool placeReplacing(StagedFile &file)
{
    return staging::place(file, true);
}
