// A program installed as PREFIX/bin/NAME that finds its own data and its own
// part beside its executable, as installed programs do: it reads
// applicationDirPath()/../share/NAME/data.txt and loads libprefixpart.so
// from the first lib* folder of its parent that holds NAME/. It says what it
// found ("loaded data=... part=42") and goes on running (with --quit it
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
        QLibrary part(parent.filePath(lib + '/' + name + "/libprefixpart.so"));
        if (!part.load())
            continue;
        const auto value = reinterpret_cast<int (*)()>(part.resolve("prefix_part"));
        if (!value)
            break;
        std::printf("loaded data=%s part=%d\n", text.constData(), value());
        std::fflush(stdout);
        if (app.arguments().contains(QStringLiteral("--quit")))
            QTimer::singleShot(2000, &app, &QCoreApplication::quit);
        return app.exec();
    }
    std::printf("no part below %s/lib*/%s\n", qPrintable(parent.path()), qPrintable(name));
    return 3;
}
