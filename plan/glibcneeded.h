#pragma once

// The oldest C library a deployed folder runs on.

#include <QString>
#include <QStringList>

// The newest GLIBC_ version ("2.34") any of files needs, as their
// version-needed tables name it: a system with an older C library can not
// load them. Empty when none names one (no ELF files, or Windows).
QString newestGlibcNeeded(const QStringList &files);
