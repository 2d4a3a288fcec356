// The cost of Qt's translations in a Copy (not a test):
//   bench_translations QT_TRANSLATIONS WORK [ROUNDS]
// Each round deploys the translations a Widgets and Qt Quick program takes
// (every language of its modules' catalogues and the "qt_" catalogues with
// what they load) into a new, empty folder below WORK, two ways: the plan's
// rule and the deployment batch (staged, placed, never over a file), and
// "cp -rLn" of a folder of links to the same files, as a user would copy
// them. The order alternates from round to round; the cache is warm.
#include "harness.h"

#include "deploybatch.h"
#include "qttranslations.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <cstdlib>

using namespace bench;

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s QT_TRANSLATIONS WORK [ROUNDS]\n", argv[0]);
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    const QString work = QString::fromLocal8Bit(argv[2]);
    const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 15;
    const QStringList modules{"/q/libQt5Core.so.5", "/q/libQt5Gui.so.5", "/q/libQt5Widgets.so.5",
                              "/q/libQt5Qml.so.5", "/q/libQt5Quick.so.5",
                              "/q/libQt5QuickControls2.so.5"};
    const TranslationPlan once = planQtTranslations(folder, modules, TranslationChoice());
    if (once.files.isEmpty()) {
        std::fprintf(stderr, "no translations in %s\n", argv[1]);
        return 1;
    }
    // The reference reads the same files through links, as cp -L follows them.
    const QString mirror = work + "/mirror/translations";
    QDir().mkpath(mirror);
    for (const TranslationFile &file : once.files)
        QFile::link(file.source, mirror + '/' + file.name);

    std::vector<double> ours, theirs;
    for (int round = 0; round < rounds; ++round) {
        const QString a = work + "/ours-" + QString::number(round);
        const QString b = work + "/cp-" + QString::number(round);
        QDir().mkpath(b);
        const auto deployOurs = [&] {
            const TranslationPlan plan = planQtTranslations(folder, modules, TranslationChoice());
            DeployBatch batch(a, work + "/no-such-program");
            for (const TranslationFile &file : plan.files)
                batch.addFile(file.source, a + "/translations");
            batch.finish();
            if (batch.placed() != plan.files.size())
                std::fprintf(stderr, "placed %d of %d\n", batch.placed(), int(plan.files.size()));
        };
        const std::vector<std::string> cp{"cp", "-rLn", mirror.toStdString(), b.toStdString()};
        if (round % 2) {
            theirs.push_back(runProgram(cp));
            ours.push_back(timeOnce(deployOurs));
        } else {
            ours.push_back(timeOnce(deployOurs));
            theirs.push_back(runProgram(cp));
        }
        QDir(a).removeRecursively();
        QDir(b).removeRecursively();
    }
    const double o = median(ours), t = median(theirs);
    char what[160];
    std::snprintf(what, sizeof what, "11. Qt's translations in a Copy: %d files, %.1f MB, %d languages",
                  int(once.files.size()), double(once.bytes) / 1048576.0, int(once.languages.size()));
    row(what, ms(o), ms(t) + " (cp -rLn)", t > 0 ? o / t : 0, "≤ 1.5");
    return 0;
}
