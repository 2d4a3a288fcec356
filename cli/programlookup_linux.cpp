// A bare name on Linux: PATH alone, as the shell looks it up.

#include "programlookup.h"

#include <QStandardPaths>

QString findProgram(const QString &name)
{
    return QStandardPaths::findExecutable(name);
}
