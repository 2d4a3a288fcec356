// A deployment's writer in a process of its own, for the staging tests.
//
//   staging_writer hold PATH
//     creates PATH and holds it open as a deployment holds its temporaries
//     (no delete or write sharing), prints "held", and ends when a line or
//     the end comes on its standard input, leaving the file where it is.
//   staging_writer deploy ROOT SOURCE
//     stages SOURCE into ROOT as a deployment does, prints the path of its
//     temporary, and once a line or the end comes on its standard input
//     places it and prints "placed N"; exit code 0 when nothing failed.

#include "deploybatch.h"

#include <QCoreApplication>
#include <QDir>
#include <QStringList>

#include <cstdio>

#include <windows.h>

namespace {

void waitForInput()
{
    for (int c = std::getchar(); c != EOF && c != '\n'; c = std::getchar()) {
    }
}

void say(const QString &line)
{
    std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 3 && args[1] == QLatin1String("hold")) {
        const HANDLE handle =
            CreateFileW(QDir::toNativeSeparators(args[2]).toStdWString().c_str(),
                        GENERIC_WRITE | DELETE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                        FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle == INVALID_HANDLE_VALUE) {
            say(QStringLiteral("can not create ") + args[2]);
            return 1;
        }
        DWORD written = 0;
        WriteFile(handle, "part of a copy", 14, &written, nullptr);
        say(QStringLiteral("held"));
        waitForInput();
        CloseHandle(handle);
        return 0;
    }
    if (args.size() == 4 && args[1] == QLatin1String("deploy")) {
        const QString root = args[2];
        DeployBatch batch(root, root + QStringLiteral("/app.exe"));
        if (batch.addModule(args[3], QString()) != DeployBatch::Added::Staged) {
            say(QStringLiteral("not staged"));
            return 1;
        }
        const QStringList temporaries = QDir(root).entryList(
            {QStringLiteral(".vantrell-*.tmp")}, QDir::Files | QDir::Hidden | QDir::System);
        say(temporaries.size() == 1 ? root + QLatin1Char('/') + temporaries.first()
                                    : QStringLiteral("temporaries: ") + temporaries.join(' '));
        waitForInput();
        batch.finish();
        say(QStringLiteral("placed ") + QString::number(batch.placed()));
        for (const QString &failure : batch.failures())
            say(failure);
        return batch.failures().isEmpty() ? 0 : 1;
    }
    say(QStringLiteral("usage: staging_writer hold PATH | deploy ROOT SOURCE"));
    return 2;
}
