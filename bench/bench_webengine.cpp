// A Qt WebEngine program's deployment on Linux, Qt WebEngine deployed whole,
// against cp of the same files (not a test):
//   bench_webengine PROGRAM WORK
// PROGRAM is the tests' Qt WebEngine Widgets program, run on the
// distribution's Qt with a local page. Each press copies libraries under
// their sonames, plugins, Qt WebEngine's helper in libexec/ with its
// fix-ups, its resources and every locale, run-paths and qt.conf; see
// windowcopy.h for the rounds and the two cp figures.
#include "windowcopy.h"

using namespace bench;

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: bench_webengine PROGRAM WORK\n");
        return 2;
    }
    QApplication app(argc, argv);
    const int rounds = std::getenv("BENCH_ROUNDS") ? std::atoi(std::getenv("BENCH_ROUNDS")) : 9;
    WindowCopy bench("webengine");
    const QString work = QDir(argv[2]).absolutePath();
    QDir().mkpath(work);
    const QString page = work + "/page.html";
    {
        QFile f(page);
        if (!f.open(QIODevice::WriteOnly))
            bench.fail("cannot write the page");
        f.write("<html><head><title>first</title></head><body>page<script>"
                "document.title = 'set by script';</script></body></html>\n");
    }
    bench.start(work, argv[1], "vbweb", QStringList{page, QStringLiteral("--stay")});
    QTreeWidget *tree = bench.tree();
    if (tree->topLevelItemCount() < 4 || tree->topLevelItem(0)->childCount() < 4)
        bench.fail("Update found no Qt libraries");
    // The one line Copy gives: the weight of the locales.
    bench.expect(
        1, [](const QString &line) { return line.startsWith("Qt WebEngine locales: "); },
        [](const QString &to) {
            return QFileInfo::exists(to + "/libexec/QtWebEngineProcess")
                           && QFileInfo::exists(to + "/translations/qtwebengine_locales/de.pak")
                       ? QString()
                       : "Qt WebEngine's helper and locales not deployed";
        });
    const WindowCopy::Result r = bench.run(rounds);
    WindowCopy::rows("10. Copy of a Qt WebEngine program, WebEngine whole, distribution Qt", r,
                     "≤ 1.50");
    return 0;
}
