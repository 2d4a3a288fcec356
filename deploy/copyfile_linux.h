#pragma once

// The Linux copy pipeline's own steps beyond those of staging.h, for the
// fix-ups and the finishing of a deployment.

#include <QByteArray>
#include <QString>

struct StagedFile;

namespace staging {

// Gives a staged file its permission bits and its name: without replace,
// never over a file that is there (a no-replace rename, else a hard link,
// else, on file systems with neither, the name taken exclusively first and
// the complete file renamed onto it); with replace, a plain rename. The
// temporary name is gone afterwards either way.
bool place(StagedFile &file, bool replace);

// Whether the file under a staged file's name in its folder, reached from
// its root without following a link below it, holds the same bytes as its
// temporary copy (false where either can not be read).
bool sameAsThere(const StagedFile &file);

// Copies file into a temporary file beside it, to replace it once changed.
bool copyBeside(const QString &file, StagedFile &out);

// Makes a new file under name in folder (below root) holding data, complete
// before it has its name; never replaces anything (a file of the same bytes
// that took the name meanwhile counts as written).
bool writeNew(const QString &root, const QString &folder, const QByteArray &name,
              const QByteArray &data);

} // namespace staging
