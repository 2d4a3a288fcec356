// Fuzzes the readers of a module list: --expect, which takes what the
// program must load from it, and the look at a list before the window
// replaces it. Names in a list may hold bytes that are not UTF-8, written as
// "\udcXX" escapes; any input gives places inside the folder, or none.
#include "localecodec.h"
#include "planlist.h"
#include "verify.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

QString listFile;
QString folder;
QtFolders qt;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    useLosslessLocaleCodec();
    static int count = 1;
    static char *arguments[] = {(*argv)[0], nullptr};
    (void)argc;
    static QCoreApplication app(count, arguments);
    static QTemporaryDir scratch;
    if (!scratch.isValid())
        std::abort();
    listFile = scratch.path() + QStringLiteral("/list.json");
    folder = QFile::decodeName(QFile::encodeName(scratch.path()) + "/deploy\377");
    qt = QtFolders::fromFields(scratch.path() + QStringLiteral("/qt/lib"),
                               scratch.path() + QStringLiteral("/qt/plugins"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    {
        QFile file(listFile);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            std::abort();
        file.write(reinterpret_cast<const char *>(data), qint64(size));
    }
    VerifyRequest request;
    request.folder = folder;
    request.folders = qt;
    QString reason;
    if (addExpectedFromList(listFile, request, reason)) {
        for (auto it = request.expectedModules.cbegin(); it != request.expectedModules.cend(); ++it)
            if (!QDir::cleanPath(it.key()).startsWith(folder + QLatin1Char('/')) || it.value().isEmpty())
                __builtin_trap();
    } else if (reason.isEmpty()) {
        __builtin_trap();
    }
    isListOf(listFile, folder);
    return 0;
}
