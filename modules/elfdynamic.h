#pragma once

// A small reader of the dynamic section of ELF files: the name a shared
// library is asked for by (DT_SONAME), the libraries it needs (DT_NEEDED)
// and its run-time search paths.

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
};

// Reads the dynamic section from an ELF image in memory (32 or 64 bits,
// either byte order). False when the bytes are no ELF object with a dynamic
// section that lies inside them; every offset is checked against size.
bool parseElfDynamic(const unsigned char *data, std::size_t size, ElfDynamic &out);

// The same for a file, mapped read-only. False when the file cannot be read
// or is no such ELF object.
bool readElfDynamic(const QString &path, ElfDynamic &out);

// The soname of the file, or an empty text when it has none or is no ELF
// object.
QString elfSoname(const QString &path);

// The soname as the bytes the file holds; empty as above.
QByteArray elfSonameBytes(const QString &path);
