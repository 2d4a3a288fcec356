// The needed-by graph of a process's modules on Linux.
//
// An edge goes from a module to each loaded module that it names in its
// DT_NEEDED entries. Names are matched as the loader matches them: as bytes,
// against each loaded module's soname and against its file name (the loader
// opens a file by the name asked for, whatever its soname). Libraries opened with dlopen have no edge into them;
// nothing needs them, so they count as starting points of their own.

#include "elfdynamic.h"
#include "neededby.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>

namespace {

using Graph = QVector<QVector<int>>;

Graph neededGraph(const QVector<ModuleChoice> &modules, QVector<int> &neededCount)
{
    const int n = modules.size();
    QVector<QList<QByteArray>> needs(n);
    QHash<QByteArray, QVector<int>> byName;
    for (int i = 0; i < n; ++i) {
        ElfDynamic d;
        if (!readElfDynamic(modules[i].path, d))
            continue;
        needs[i] = d.needed;
        const QByteArray fileName = QFile::encodeName(QFileInfo(modules[i].path).fileName());
        if (d.hasSoname && !d.sonameBytes.isEmpty())
            byName[d.sonameBytes].append(i);
        // The loader finds a file by the name asked for as well, whatever
        // soname it carries (libsndio.so.7.0, soname libsndio.so.7).
        if (!d.hasSoname || d.sonameBytes != fileName)
            byName[fileName].append(i);
    }
    Graph edges(n);
    neededCount.fill(0, n);
    for (int i = 0; i < n; ++i) {
        for (const QByteArray &name : needs[i]) {
            const auto it = byName.constFind(name);
            if (it == byName.constEnd())
                continue;
            for (int j : *it) {
                if (j == i || edges[i].contains(j))
                    continue;
                edges[i].append(j);
                ++neededCount[j];
            }
        }
    }
    return edges;
}

// Marks every module reachable from the marked ones along the edges,
// entering only the modules that may be entered.
template<typename MayEnter>
void reach(const Graph &edges, QVector<char> &marked, MayEnter mayEnter)
{
    QVector<int> stack;
    for (int i = 0; i < marked.size(); ++i)
        if (marked[i])
            stack.append(i);
    while (!stack.isEmpty()) {
        const int i = stack.takeLast();
        for (int j : edges[i]) {
            if (marked[j] || !mayEnter(j))
                continue;
            marked[j] = 1;
            stack.append(j);
        }
    }
}

} // namespace

void applyNeededByRules(QVector<ModuleChoice> &modules)
{
    const int n = modules.size();
    QVector<int> neededCount;
    const Graph edges = neededGraph(modules, neededCount);
    const auto isSystem = [&](int i) { return modules[i].group == System; };

    // What the program's own side needs: from the executables and every
    // module nothing needs, through modules that are not System.
    QVector<char> ownSide(n, 0);
    for (int i = 0; i < n; ++i)
        ownSide[i] = !isSystem(i) && (modules[i].executable || neededCount[i] == 0);
    reach(edges, ownSide, [&](int j) { return !isSystem(j); });

    // What only the System side needs: reached from System modules and not
    // from the program's own side.
    QVector<char> systemSide(n, 0);
    for (int i = 0; i < n; ++i)
        systemSide[i] = isSystem(i);
    reach(edges, systemSide, [&](int j) { return !ownSide[j]; });
    for (int i = 0; i < n; ++i) {
        if (systemSide[i] && !isSystem(i)) {
            modules[i].group = System;
            modules[i].checked = isCheckedByDefault(modules[i].path);
        }
    }

    // What the checked modules need goes along, and what the executables
    // need: Copy always takes them (their own rows stay as they are).
    QVector<char> wanted(n, 0);
    for (int i = 0; i < n; ++i)
        wanted[i] = (modules[i].checked || modules[i].executable) && !isSystem(i);
    reach(edges, wanted, [&](int j) { return !isSystem(j); });
    for (int i = 0; i < n; ++i)
        if (wanted[i] && modules[i].group == Other && !modules[i].executable)
            modules[i].checked = true;
}
