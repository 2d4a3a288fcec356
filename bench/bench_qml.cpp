// A Qt Quick program's deployment on Linux, its QML modules deployed whole,
// against cp of the same files (not a test):
//   bench_qml PROGRAM WORK
// PROGRAM is the tests' Qt Quick program (QtQuick, QtQuick.Window,
// QtQuick.Controls 2), run on the distribution's Qt. Each press copies
// libraries under their sonames, plugins, the QML modules with their qmldir,
// QML and type files and the modules they depend on, run-paths and qt.conf;
// see windowcopy.h for the rounds and the two cp figures.
#include "windowcopy.h"

using namespace bench;

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: bench_qml PROGRAM WORK\n");
        return 2;
    }
    QApplication app(argc, argv);
    const int rounds = std::getenv("BENCH_ROUNDS") ? std::atoi(std::getenv("BENCH_ROUNDS")) : 9;
    WindowCopy bench("qml");
    bench.start(QDir(argv[2]).absolutePath(), argv[1], "vbqml", QStringList());
    QTreeWidget *tree = bench.tree();
    if (tree->topLevelItemCount() != 5 || tree->topLevelItem(2)->text(0) != "QML"
        || tree->topLevelItem(2)->childCount() < 4)
        bench.fail("Update found no QML modules");
    bench.expect(0, nullptr, [](const QString &to) {
        return QFileInfo::exists(to + "/qml/QtQuick/Controls.2/qmldir") ? QString()
                                                                         : "no QML modules deployed";
    });
    const WindowCopy::Result r = bench.run(rounds);
    WindowCopy::rows("8. Copy of a Qt Quick program, QML modules whole, distribution Qt", r, "≤ 1.50");
    return 0;
}
