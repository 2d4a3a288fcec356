#include "pluginneeds.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace {

quint32 readU32(const QByteArray &data, qint64 at)
{
    if (at < 0 || at + 4 > data.size())
        return 0;
    const auto *p = reinterpret_cast<const unsigned char *>(data.constData() + at);
    return quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24;
}

quint16 readU16(const QByteArray &data, qint64 at)
{
    if (at < 0 || at + 2 > data.size())
        return 0;
    const auto *p = reinterpret_cast<const unsigned char *>(data.constData() + at);
    return quint16(p[0] | p[1] << 8);
}

} // namespace

// The DLL names of the import table (delay-loaded ones are loaded when
// called, and a plugin runs without them until then).
bool readLibraryNeeds(const QString &module, QStringList &needs)
{
    QFile f(module);
    if (!f.open(QIODevice::ReadOnly) || f.size() > (qint64(1) << 30))
        return false;
    const QByteArray data = f.readAll();
    if (data.size() < 64 || data[0] != 'M' || data[1] != 'Z')
        return false;
    const qint64 pe = readU32(data, 0x3c);
    if (readU32(data, pe) != 0x00004550) // "PE\0\0"
        return false;
    const qint64 header = pe + 24;
    const quint16 sections = readU16(data, pe + 6);
    const quint16 optionalSize = readU16(data, pe + 20);
    const quint16 magic = readU16(data, header);
    const qint64 directories = header + (magic == 0x20b ? 112 : 96);
    const quint32 importRva = readU32(data, directories + 8);
    if (importRva == 0)
        return true;
    const qint64 sectionTable = header + optionalSize;
    const auto offsetOf = [&](quint32 rva) -> qint64 {
        for (int i = 0; i < sections; ++i) {
            const qint64 s = sectionTable + i * 40;
            const quint32 address = readU32(data, s + 12);
            const quint32 size = std::max(readU32(data, s + 8), readU32(data, s + 16));
            if (rva >= address && rva < address + size)
                return qint64(rva - address) + readU32(data, s + 20);
        }
        return -1;
    };
    qint64 entry = offsetOf(importRva);
    for (int i = 0; entry >= 0 && i < 4096; ++i, entry += 20) {
        const quint32 nameRva = readU32(data, entry + 12);
        if (nameRva == 0)
            break;
        const qint64 name = offsetOf(nameRva);
        if (name < 0 || name >= data.size())
            break;
        needs << QString::fromLatin1(data.constData() + name);
    }
    return true;
}

QStringList libraryNames(const QString &module)
{
    return {libraryKey(QFileInfo(module).fileName())};
}

QString libraryKey(const QString &name)
{
    return name.toLower();
}

bool providedBySystem(const QString &name, const QString &systemRoot)
{
    // The API sets are no files: the loader maps them to its own DLLs.
    if (name.startsWith(QLatin1String("api-ms-"), Qt::CaseInsensitive)
        || name.startsWith(QLatin1String("ext-ms-"), Qt::CaseInsensitive))
        return true;
    if (systemRoot.isEmpty())
        return false;
    const QDir root(QDir::fromNativeSeparators(systemRoot));
    return QFileInfo::exists(root.filePath(QStringLiteral("System32/") + name))
        || QFileInfo::exists(root.filePath(name));
}
