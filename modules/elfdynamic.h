#pragma once

// A small reader of the dynamic section of ELF files: the name a shared
// library is asked for by (DT_SONAME), the libraries it needs (DT_NEEDED),
// its run-time search paths and the symbol versions it needs of them
// (DT_VERNEED).

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstddef>

struct ElfDynamic
{
    bool hasSoname = false;
    QString soname;     // DT_SONAME
    QByteArray sonameBytes; // the same as the loader compares it: bytes
    QList<QByteArray> needed; // DT_NEEDED, in order, as bytes
    bool hasRunpath = false;
    QString runpath;    // DT_RUNPATH
    bool hasRpath = false;
    QString rpath;      // DT_RPATH
    // Where the texts of the two search paths lie in the file, and the
    // bytes they take there (without the closing zero).
    std::size_t runpathOffset = 0, runpathBytes = 0;
    std::size_t rpathOffset = 0, rpathBytes = 0;
    // The names of the symbol versions the object needs (GLIBC_2.34,
    // GLIBCXX_3.4.29, ...), each once, in the order its version-needed
    // entries give them. A damaged table gives what was read before the
    // damage.
    QList<QByteArray> versionsNeeded;
};

// Reads the dynamic section from an ELF image in memory (32 or 64 bits,
// either byte order). False when the bytes are no ELF object with a dynamic
// section that lies inside them; every offset is checked against size.
bool parseElfDynamic(const unsigned char *data, std::size_t size, ElfDynamic &out);

// The same for a file, mapped read-only. False when the file cannot be read
// or is no such ELF object.
bool readElfDynamic(const QString &path, ElfDynamic &out);

// The newest C library version among symbol version names: the highest
// GLIBC_x.y[.z] by number ("2.34"), empty when there is none. Other names
// (GLIBCXX_, GLIBC_PRIVATE, GLIBC_ABI_DT_RELR) are no C library version.
QString newestGlibcVersion(const QList<QByteArray> &versions);

// The soname of the file, or an empty text when it has none or is no ELF
// object.
QString elfSoname(const QString &path);

// The soname as the bytes the file holds; empty as above.
QByteArray elfSonameBytes(const QString &path);
