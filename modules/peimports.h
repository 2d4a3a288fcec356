#pragma once

// The import table of a PE file (a Windows program or DLL): the DLLs it
// names, which the Windows loader loads with it. Read from the bytes alone,
// on any system, so that the rules over them are tested and fuzzed
// everywhere; every offset is checked against the bytes.

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstddef>

struct PeImports
{
    QList<QByteArray> imports; // the import table's DLL names, in order
    // Where each name lies in the bytes, for the checks of the fuzzer.
    QList<std::size_t> offsets;
};

// Parses the PE file in data (size bytes). False when it is no PE file
// ("MZ", then "PE\0\0" where the header says); a table that ends early or
// points outside the bytes gives the names read up to there.
bool parsePeImports(const unsigned char *data, std::size_t size, PeImports &out);

// The same for a file (at most 1 GiB, mapped, not read whole).
bool readPeImports(const QString &file, PeImports &out);
