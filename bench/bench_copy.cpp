// Copying a deployment against "cp -n" (not a test):
//   bench_copy make SRC           writes 300 files of about 300 MiB in all
//   bench_copy run SRC WORK       copies them into fresh folders below WORK
// Each round copies the set three ways into a new, empty folder on the same
// file system with a warm cache: "cp -n" of all files (one command, as a
// user would type it), copyFile of each file, and a Copy press in the
// window whose tree holds every file but one as a checked row and whose name
// field names the remaining one. The order rotates from round to round; the
// folder is removed and the disk synced between copies (not timed).
#include "harness.h"

#include "deploy.h"
#include "mywidget.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <random>

namespace fs = std::filesystem;
using namespace bench;

namespace {

constexpr int kFiles = 300;
constexpr double kTotal = 300.0 * 1024 * 1024;

int make(const fs::path &src)
{
    // Sizes spread evenly on a log scale over three decades, like a Qt
    // deployment (a few large libraries, many small plugins).
    std::vector<double> weights;
    double sum = 0;
    for (int i = 0; i < kFiles; ++i) {
        weights.push_back(std::pow(1000.0, double(i) / (kFiles - 1)));
        sum += weights.back();
    }
    fs::create_directories(src);
    std::mt19937_64 random(12345);
    std::vector<std::uint64_t> block(1 << 17);
    for (int i = 0; i < kFiles; ++i) {
        std::uint64_t size = std::uint64_t(kTotal * weights[i] / sum);
        char name[32];
        std::snprintf(name, sizeof name, "lib%03d.so", i);
        std::ofstream out(src / name, std::ios::binary);
        while (size > 0) {
            for (auto &w : block)
                w = random();
            const std::uint64_t n = std::min<std::uint64_t>(size, block.size() * 8);
            out.write(reinterpret_cast<const char *>(block.data()), std::streamsize(n));
            size -= n;
        }
    }
    return 0;
}

std::uintmax_t folderBytes(const fs::path &dir, int &files)
{
    std::uintmax_t total = 0;
    files = 0;
    for (const auto &e : fs::directory_iterator(dir)) {
        total += e.file_size();
        ++files;
    }
    return total;
}

int run(const fs::path &src, const fs::path &work, int rounds)
{
    std::vector<fs::path> sources;
    for (const auto &e : fs::directory_iterator(src))
        sources.push_back(e.path());
    std::sort(sources.begin(), sources.end());
    int srcFiles = 0;
    const std::uintmax_t srcBytes = folderBytes(src, srcFiles);
    const fs::path dst = work / "dst";

    std::vector<std::string> cpArgs{"cp", "-n"};
    for (const auto &s : sources)
        cpArgs.push_back(s.string());
    cpArgs.push_back(dst.string() + "/");

    auto viaCp = [&] {
        fs::create_directories(dst);
        ::sync();
        const double t = runProgram(cpArgs);
        if (t < 0)
            std::exit(1);
        return t;
    };
    auto viaCopyFile = [&] {
        fs::create_directories(dst);
        ::sync();
        return timeOnce([&] {
            for (const auto &s : sources) {
                if (!copyFile(QString::fromStdString(s.string()),
                              QString::fromStdString((dst / s.filename()).string())))
                    std::exit(1);
            }
        });
    };
    auto viaPress = [&] {
        MyWidget window;
        window.show();
        window.findChild<QLineEdit *>("lineEditName")
            ->setText(QString::fromStdString(sources.front().string()));
        window.findChild<QLineEdit *>("lineEditTo")->setText(QString::fromStdString(dst.string()));
        auto *tree = window.findChild<QTreeWidget *>("treeWidget");
        auto *group = new QTreeWidgetItem(tree, QStringList("Other"));
        for (std::size_t i = 1; i < sources.size(); ++i) {
            auto *item = new QTreeWidgetItem(group, QStringList(QString::fromStdString(sources[i].string())));
            item->setCheckState(0, Qt::Checked);
        }
        auto *button = window.findChild<QPushButton *>("pushButtonCopy");
        QApplication::processEvents();
        ::sync();
        return timeOnce([&] { button->click(); });
    };

    std::vector<double> cp, each, press;
    for (int i = -1; i < rounds; ++i) { // round -1 warms the cache
        for (int k = 0; k < 3; ++k) {
            const int which = (i + 3 + k) % 3;
            const double t = which == 0 ? viaCp() : which == 1 ? viaCopyFile() : viaPress();
            // The press also writes qt.conf beside the executable it copied
            // (on Linux), which is not part of the set.
            const fs::path conf = dst / "qt.conf";
            const bool pressConf = which == 2 && fs::exists(conf);
            const std::uintmax_t confBytes = pressConf ? fs::file_size(conf) : 0;
            int files = 0;
            if (folderBytes(dst, files) - confBytes != srcBytes
                || files - (pressConf ? 1 : 0) != srcFiles) {
                std::fprintf(stderr, "copy: way %d copied %d files\n", which, files);
                return 1;
            }
            fs::remove_all(dst);
            if (i >= 0)
                (which == 0 ? cp : which == 1 ? each : press).push_back(t);
        }
    }
    ::sync();
    const double c = median(cp), e = median(each), p = median(press);
    char what[128];
    std::snprintf(what, sizeof what, "%d files, %.0f MiB", srcFiles, double(srcBytes) / (1 << 20));
    row(std::string("4a. copy, copyFile per file, ") + what, ms(c > 0 ? e : 0, 1),
        "cp -n: " + ms(c, 1), e / c, "≤ 1.20");
    row(std::string("4b. copy, Copy press in the window, ") + what, ms(p, 1), "cp -n: " + ms(c, 1),
        p / c, "≤ 1.20");
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    const std::string what = argc > 1 ? argv[1] : "";
    if (what == "make" && argc == 3)
        return make(argv[2]);
    if (what == "run" && argc == 4) {
        QApplication app(argc, argv);
        const int rounds = std::getenv("BENCH_ROUNDS") ? std::atoi(std::getenv("BENCH_ROUNDS")) : 9;
        return run(argv[2], argv[3], rounds);
    }
    std::fprintf(stderr, "usage: bench_copy make SRC | run SRC WORK\n");
    return 2;
}
