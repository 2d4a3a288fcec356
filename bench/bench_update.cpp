// Update from the press to the filled tree (not a test), for running targets
// found by name:
//   bench_update TARGET:LIBDIR ...
// Each target is a running program (its executable's path) whose libraries
// lie in LIBDIR; LIBDIR goes into the bin field, so they all land in Bin and
// are checked, the most work a row can take. Each press is made on a freshly
// built, shown window, so the tree starts empty as at a user's first press.
#include "harness.h"

#include "mywidget.h"

#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTreeWidget>

#include <map>

using namespace bench;

namespace {

struct Result
{
    int modules = 0;
    double pressed = 0; // until the slot returns
    double painted = 0; // and the events it queued (layout, paint) done
};

Result measure(const QString &target, const QString &libDir, int rounds)
{
    std::vector<double> pressed, painted;
    int modules = -1;
    for (int i = 0; i < rounds + 1; ++i) {
        MyWidget window;
        window.show();
        QApplication::processEvents();
        window.findChild<QLineEdit *>("lineEditName")->setText(target);
        window.findChild<QLineEdit *>("lineEditBin")->setText(libDir);
        window.findChild<QLineEdit *>("lineEditPlugins")->setText(QString());
        auto *button = window.findChild<QPushButton *>("pushButtonUpdate");
        QApplication::processEvents();

        const auto start = Clock::now();
        button->click();
        const double t1 = secondsSince(start);
        QApplication::processEvents();
        const double t2 = secondsSince(start);

        auto *list = window.findChild<QListWidget *>("listWidget");
        const QString last = list->count() ? list->item(list->count() - 1)->text() : QString();
        auto *tree = window.findChild<QTreeWidget *>("treeWidget");
        int rows = 0;
        for (int g = 0; g < tree->topLevelItemCount(); ++g)
            rows += tree->topLevelItem(g)->childCount();
        if (!last.startsWith("Found ") || rows == 0) {
            std::fprintf(stderr, "update: %s: \"%s\", %d rows\n", qPrintable(target),
                         qPrintable(last), rows);
            std::exit(1);
        }
        modules = rows;
        if (i == 0)
            continue; // warm-up
        pressed.push_back(t1);
        painted.push_back(t2);
    }
    return {modules, median(pressed), median(painted)};
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    std::vector<Result> results;
    for (int a = 1; a < argc; ++a) {
        const QString arg = QString::fromLocal8Bit(argv[a]);
        const int colon = arg.indexOf(':');
        const QString target = arg.left(colon), libDir = arg.mid(colon + 1);
        const int rounds = std::getenv("BENCH_ROUNDS") ? std::atoi(std::getenv("BENCH_ROUNDS"))
                                                       : 15;
        results.push_back(measure(target, libDir, rounds));
        const Result &r = results.back();
        std::fprintf(stderr, "update: %d modules: press %.2f ms, painted %.2f ms\n", r.modules,
                     r.pressed * 1e3, r.painted * 1e3);
    }
    // The goal at 1,000 modules, and linear growth: the cost of each added
    // module from 1,000 to 10,000 against that from 100 to 1,000 (a fixed
    // cost, such as the lookup by name, does not count against linearity).
    std::sort(results.begin(), results.end(),
              [](const Result &a, const Result &b) { return a.modules < b.modules; });
    for (const Result &r : results) {
        char ours[128];
        std::snprintf(ours, sizeof ours, "%s (%.1f µs/module; painted %s)", ms(r.pressed).c_str(),
                      r.pressed / r.modules * 1e6, ms(r.painted).c_str());
        if (r.modules >= 900 && r.modules <= 1100)
            row("3a. Update by name, " + std::to_string(r.modules) + " modules", ours,
                "goal 50 ms", r.pressed / 0.050, "≤ 1.00");
        else
            row("3. Update by name, " + std::to_string(r.modules) + " modules", ours, "", 0,
                "(info)");
    }
    if (results.size() == 3) {
        const Result &a = results[0], &b = results[1], &c = results[2];
        const double low = (b.pressed - a.pressed) / (b.modules - a.modules);
        const double high = (c.pressed - b.pressed) / (c.modules - b.modules);
        char ours[96], theirs[96];
        std::snprintf(ours, sizeof ours, "%.2f µs per module from %d to %d", high * 1e6, b.modules,
                      c.modules);
        std::snprintf(theirs, sizeof theirs, "%.2f µs per module from %d to %d", low * 1e6,
                      a.modules, b.modules);
        row("3b. Update, growth (linear: ratio ≈ 1)", ours, theirs, high / low, "≈ 1.00");
    }
    return 0;
}
