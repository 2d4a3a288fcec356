// Paths on Windows: "C:\Qt\bin", "c:/qt/BIN" and "C:\QT\Bin\" name one folder.

#include "pathcompare.h"

#include <QDir>

QString comparablePath(const QString &path)
{
    return QDir::toNativeSeparators(path).toCaseFolded();
}
