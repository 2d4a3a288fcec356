#pragma once

// Copying a classified module list into the destination, as the window's
// Copy does, with counts for the summary.

#include "classifiedmodule.h"
#include "extrafile.h"
#include "placedfile.h"
#include "qtfolders.h"

#include <QHash>
#include <QStringList>
#include <QVector>

#include <functional>

struct DeployReport
{
    int copied = 0;       // files written by this run, the executable included
    qint64 bytes = 0;     // their size
    bool noRoot = false;  // the destination folder could not be made: nothing else was tried
    int alreadyThere = 0; // files not written because a file of that name was there
    int replaced = 0;     // files there of an earlier deployment, replaced from a changed source
    int failed = 0;       // files that could not be copied
    // Files there that differ from what this copy would write (compared
    // only where asked: the window's Copy), each a failure with its line.
    int differing = 0;
    QStringList failures; // one line per failure, fix-ups of the folder included
    QStringList planned;  // dry run: one line per file that would be copied
    QStringList notes;    // changes made to files that were there (the executable in its folder)
    // Where each source went (copied, planned or found there), below the root.
    QHash<QString, QString> targets;
    // What the root holds of this deployment and the earlier ones, file by
    // file, as placed (not in a dry run); with compareWithThere (the
    // window's Copy) without content hashes.
    QVector<PlacedFile> placedFiles;
};

// Called after each file with the number done and the number to do.
using CopyProgress = std::function<void(int done, int total)>;

// Makes the destination root, copies the executable into it (unless it is
// the executable's own folder) and every checked module (plugins into their
// sub-folders) and every extra file to its place, never overwriting, then
// applies the platform's fix-ups to what it wrote (each extra executable
// gets an executable's own). With dryRun nothing is written and planned says
// what would be.
DeployReport deployModules(const QString &executable, const QString &destinationRoot,
                           const QtFolders &folders, const QVector<ClassifiedModule> &modules,
                           bool dryRun, const CopyProgress &progress = CopyProgress(),
                           const QVector<ExtraFile> &extra = QVector<ExtraFile>(),
                           const QString &shownRoot = QString());

struct DeploymentPlan;

// The same for a plan (plan.h): its executable, modules and extra files.
// The lines name the root as shownRoot (as typed), or else as given. With
// compareWithThere (the window's Copy), a file already there counts as such
// only when it holds what this copy would have written; otherwise it is a
// failure with its line. Without it (vantrell-deploy), a file of that name
// there is taken as it is, unless before (what an earlier deployment placed,
// from its list) shows it placed and unchanged since and its source differs
// now: it is then replaced.
DeployReport copyPlan(const DeploymentPlan &plan, const QString &destinationRoot,
                      const QString &shownRoot = QString(), bool dryRun = false,
                      const CopyProgress &progress = CopyProgress(),
                      bool compareWithThere = true, const PlacedFiles &before = PlacedFiles());
