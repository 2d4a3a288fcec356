// The needed-by graph of a process's modules and the rules over it.
//
// An edge goes from a module to each loaded module that it names as needed
// (Linux: its DT_NEEDED entries; Windows: its import table). Names are
// matched as the system's loader matches them (moduleLoaderNames). Libraries
// opened at run time have no edge into them; nothing needs them, so they
// count as starting points of their own.

#include "neededby.h"
#include "ownmodules.h"

#include <QHash>

namespace {

using Graph = QVector<QVector<int>>;

Graph neededGraph(const QVector<ModuleChoice> &modules, QVector<int> &neededCount)
{
    const int n = modules.size();
    QVector<QList<QByteArray>> needs(n);
    QHash<QByteArray, QVector<int>> byName;
    for (int i = 0; i < n; ++i) {
        QList<QByteArray> answersTo;
        if (!moduleLoaderNames(modules[i].path, needs[i], answersTo))
            continue;
        for (const QByteArray &name : answersTo)
            byName[name].append(i);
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

    // A module of an executable's own that it loaded itself is checked.
    checkOwnModules(modules);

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
