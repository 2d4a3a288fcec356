/*
 * Moves the file with one Win32 call that may replace the target; without leave to copy, it fails
 * across volumes.
 */
#include "replacefile.h"

#include <QDir>

#include <windows.h>

bool replaceFile(const QString &from, const QString &to)
{
    const std::wstring source = QDir::toNativeSeparators(from).toStdWString();
    const std::wstring target = QDir::toNativeSeparators(to).toStdWString();
    return MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
}
