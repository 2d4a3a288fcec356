#pragma once

// The dynamic string table of an ELF file, as far as a change of its
// run-time search path cares. The linker stores a string that is the tail of
// another only once ("own" inside "/x/own"), so writing over the text of a
// search path can change a symbol's or a library's name: a search path is
// only ever rewritten where no other string of the file begins.

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <vector>

namespace dynstrings {

// The table and every offset into it that the file names.
struct Table
{
    QByteArray bytes;                // the table's bytes
    std::uint64_t fileOffset = 0;    // where they lie in the file
    std::vector<std::uint64_t> used; // offsets named by symbols, versions, the dynamic section
    bool hasPath = false;            // a DT_RUNPATH, else a DT_RPATH
    bool pathIsRunpath = false;
    bool hasBothPaths = false;       // a DT_RPATH beside the DT_RUNPATH
    std::uint64_t pathOffset = 0;    // its text, in the table
    std::uint64_t pathTagOffset = 0; // its entry's tag, in the file
    bool is64 = true;
};

// Reads the table of a dynamic ELF file (32 or 64 bits, little endian).
// False when the file is none or lies outside what is understood here.
bool read(const QString &file, Table &out);

// The text of the search path the table holds (empty without one).
QByteArray pathText(const Table &table);

enum class InPlace {
    Written,  // the search path is value now
    NoRoom,   // the text does not fit, or other strings live in its bytes
    Failed    // the file could not be written
};

// Writes value over the text of the file's search path when it fits there
// and no other string of the table starts in the bytes it takes (value and
// its closing zero); the other bytes stay as they were. With rpath the
// entry becomes a DT_RPATH (the executable's, which the loader also uses
// for the objects without a search path of their own).
InPlace setInPlace(const QString &file, const Table &table, const QByteArray &value, bool rpath);

// After a tool (patchelf) set a new search path: gives back their old value
// to the bytes of the old search path's text that the tool blanked, so that
// every string whose text shares them reads as before. False when the
// table no longer holds the old one, the new search path's text aside (the
// file is then not what the tool should have made of it).
bool restore(const QString &file, const Table &before);

} // namespace dynstrings
