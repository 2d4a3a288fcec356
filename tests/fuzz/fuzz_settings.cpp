// Fuzzes the loading of "settings.ini": the real window is built on the
// offscreen platform in a folder of its own, with the input as its settings
// file, exactly as the program starts.
#include "mywidget.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // One argument only: the launch arguments must not stand in for the file.
    static int count = 1;
    static char *arguments[] = {(*argv)[0], nullptr};
    (void)argc;
    static QApplication app(count, arguments);
    static QTemporaryDir folder;
    if (!folder.isValid() || !QDir::setCurrent(folder.path()))
        std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    {
        QFile file(QStringLiteral("settings.ini"));
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            std::abort();
        file.write(reinterpret_cast<const char *>(data), qint64(size));
    }
    MyWidget window;
    // The fields hold text; reading them touches what the load put there.
    std::size_t total = 0;
    for (QLineEdit *edit : window.findChildren<QLineEdit *>())
        total += std::size_t(edit->text().size());
    if (total > 4 * size + 64)
        std::abort();
    return 0;
}
