#pragma once

// Puts a file written whole in the place of another, in one step: whoever
// reads the place finds the old file or the new one, never none.

#include <QString>

// Renames from to to, replacing a file there. False when it can not.
bool replaceFile(const QString &from, const QString &to);
