// A program installed as PREFIX/bin/NAME that finds its own data and its own
// module beside its executable, as installed programs do: it reads
// applicationDirPath()/../share/NAME/data.txt and loads libprefixmodule.so
// from the first lib* folder of its parent that holds NAME/. It says what it
// found ("loaded data=... module=42") and goes on running (with --quit it
// ends two seconds later, with 0), or says what it missed and ends with 3.

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLibrary>
#include <QTimer>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QString name = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    const QString folder = QCoreApplication::applicationDirPath();
    QFile data(folder + "/../share/" + name + "/data.txt");
    if (!data.open(QIODevice::ReadOnly)) {
        std::printf("no data: %s\n", qPrintable(data.fileName()));
        return 3;
    }
    const QByteArray text = data.readAll().trimmed();
    const QDir parent(folder + "/..");
    for (const QString &lib : parent.entryList({"lib*"}, QDir::Dirs | QDir::NoDotAndDotDot)) {
        QLibrary module(parent.filePath(lib + '/' + name + "/libprefixmodule.so"));
        if (!module.load())
            continue;
        const auto value = reinterpret_cast<int (*)()>(module.resolve("prefix_module"));
        if (!value)
            break;
        std::printf("loaded data=%s module=%d\n", text.constData(), value());
        std::fflush(stdout);
        if (app.arguments().contains(QStringLiteral("--quit")))
            QTimer::singleShot(2000, &app, &QCoreApplication::quit);
        return app.exec();
    }
    std::printf("no module below %s/lib*/%s\n", qPrintable(parent.path()), qPrintable(name));
    return 3;
}
