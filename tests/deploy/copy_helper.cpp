// copy_helper copy <source> <target> [file size limit in bytes]
// Exit code 0 when the file was copied, 1 when not, 2 on bad arguments.
// copy_helper batch <folder> [--executable FILE] <source>...
// Stages the sources (and the executable) as one deployment into folder,
// prints "staged", waits for a line on standard input, then finishes the
// deployment.

#include "deploy.h"
#include "deploybatch.h"

#include <QString>

#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

#include <sys/resource.h>

int main(int argc, char **argv)
{
    if (argc >= 3 && std::strcmp(argv[1], "batch") == 0) {
        const QString folder = QString::fromLocal8Bit(argv[2]);
        int first = 3;
        QString executable = QStringLiteral("/nonexistent/none");
        if (argc >= 5 && std::strcmp(argv[3], "--executable") == 0) {
            executable = QString::fromLocal8Bit(argv[4]);
            first = 5;
        }
        DeployBatch batch(folder, executable);
        if (first == 5 && batch.addExecutable() != DeployBatch::Added::Staged)
            return 1;
        for (int i = first; i < argc; ++i)
            if (batch.addModule(QString::fromLocal8Bit(argv[i]), QString()) != DeployBatch::Added::Staged)
                return 1;
        std::cout << "staged" << std::endl;
        std::string line;
        std::getline(std::cin, line);
        batch.finish();
        return batch.failures().isEmpty() ? 0 : 1;
    }
    if (argc != 4 && argc != 5)
        return 2;
    if (argc == 5) {
        // Writes past the limit fail with EFBIG instead of killing us.
        std::signal(SIGXFSZ, SIG_IGN);
        const rlim_t limit = std::strtoull(argv[4], nullptr, 10);
        const rlimit rl{limit, limit};
        if (setrlimit(RLIMIT_FSIZE, &rl) != 0)
            return 2;
    }
    const QString source = QString::fromLocal8Bit(argv[2]);
    const QString target = QString::fromLocal8Bit(argv[3]);
    if (std::strcmp(argv[1], "copy") != 0)
        return 2;
    return copyFile(source, target) ? 0 : 1;
}
