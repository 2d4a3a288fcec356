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
#include <QJsonDocument>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#if defined(__SANITIZE_ADDRESS__)
#define FUZZ_LIST_LEAK_CHECK 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define FUZZ_LIST_LEAK_CHECK 1
#endif
#endif
#ifdef FUZZ_LIST_LEAK_CHECK
#include <sanitizer/lsan_interface.h>
// Declared here: GCC's sanitizer headers have no allocator_interface.h.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*)(const volatile void *, std::size_t),
                                                         void (*)(const volatile void *));
#endif

namespace {

#ifdef FUZZ_LIST_LEAK_CHECK
long liveBlocks = 0;
void allocated(const volatile void *, std::size_t)
{
    ++liveBlocks;
}
void freed(const volatile void *)
{
    --liveBlocks;
}
#endif

// Qt 5's JSON parser itself leaks the first value of a key given twice when
// that value is an array or an object: such an input is read with leak
// checks off, every other one with them on.
bool qtParserLeaks(const QByteArray &bytes)
{
#ifdef FUZZ_LIST_LEAK_CHECK
    __lsan_disable();
    const long before = liveBlocks;
    {
        const QJsonDocument probe = QJsonDocument::fromJson(bytes);
    }
    const bool leaked = liveBlocks != before;
    __lsan_enable();
    return leaked;
#else
    (void)bytes;
    return false;
#endif
}

void leakChecks(bool on)
{
#ifdef FUZZ_LIST_LEAK_CHECK
    if (on)
        __lsan_enable();
    else
        __lsan_disable();
#else
    (void)on;
#endif
}

QString listFile;
QString folder;
QtFolders qt;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    useLosslessLocaleCodec();
#ifdef FUZZ_LIST_LEAK_CHECK
    __sanitizer_install_malloc_and_free_hooks(allocated, freed);
#endif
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
    const QByteArray bytes(reinterpret_cast<const char *>(data), int(size));
    {
        QFile file(listFile);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            std::abort();
        file.write(bytes);
    }
    const bool leaky = qtParserLeaks(bytes);
    if (leaky)
        leakChecks(false);
    VerifyRequest request;
    request.folder = folder;
    request.folders = qt;
    QString reason;
    if (addExpectedFromList(listFile, request, reason)) {
        for (const QHash<QString, QString> *expected :
             {&request.expectedModules, &request.expectedFiles, &request.filesBeside})
            for (auto it = expected->cbegin(); it != expected->cend(); ++it)
                if (!QDir::cleanPath(it.key()).startsWith(folder + QLatin1Char('/')) || it.value().isEmpty())
                    __builtin_trap();
    } else if (reason.isEmpty()) {
        __builtin_trap();
    }
    isListOf(listFile, folder);
    if (leaky)
        leakChecks(true);
    return 0;
}
