#include "folderentries.h"

#include <QDir>

QFileInfoList folderEntries(const QString &folder)
{
    // Names are UTF-16 here: Qt lists them all.
    return QDir(folder).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System
                                          | QDir::NoDotAndDotDot,
                                      QDir::Name);
}
