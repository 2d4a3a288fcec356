#pragma once

// One deployment into a destination root, as the window's Copy and
// vantrell-deploy make it: every file is copied under a temporary name
// beside its target and fixed up there, and gets its name only when it is
// complete, never over a file that is there. A fix-up that fails leaves
// nothing under the final name, so a later run copies the file again.
// A plan of it (a dry run) goes through the same steps and writes nothing:
// it lists each file it would copy with its target.

#include "askednames.h"
#include "deploy.h"
#include "placedfile.h"
#include "staging.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVector>

class DeployBatch
{
public:
    enum class Added {
        Staged,       // copied, to be placed by finish
        AlreadyThere, // a file of that name is there; nothing copied
        SameName,     // another module of this batch goes under that name
        Refused,      // a link below the root on its way; the batch's failures say so
        Failed        // could not be copied
    };

    enum class Mode {
        Write, // copies, fixes up and places
        Plan   // writes nothing (no folder either); planned() lists the copies
    };

    // The executable is the target program; the root its destination.
    DeployBatch(const QString &destinationRoot, const QString &executable, Mode mode = Mode::Write);
    ~DeployBatch();
    DeployBatch(const DeployBatch &) = delete;
    DeployBatch &operator=(const DeployBatch &) = delete;

    // Files already there are compared with what the batch would write
    // (differing()); off by default, as it copies them again to compare.
    void setCompareWithThere(bool compare) { compare_ = compare; }

    // What an earlier deployment into the root placed (its list). A file of
    // it that is there, unchanged since, whose source differs now is
    // replaced (never with compareWithThere, which only compares); one the
    // user changed is kept, with a note. Empty by default: nothing is
    // replaced.
    void setPlacedBefore(const PlacedFiles &before) { before_ = before; }
    // Whether placedFiles() holds the content hash of each file placed (on
    // by default); without it the records tell an untouched file by its
    // times alone.
    void setHashPlaced(bool hash) { hashPlaced_ = hash; }

    // Whether the root is the executable's own folder (then the executable
    // is not copied but changed to run from there).
    bool isOwnFolder() const { return ownFolder_; }

    // Copies the executable, unless the root is its own folder.
    Added addExecutable();
    // Copies one module: flat into the root, or, with a plugins folder that
    // holds it, into its sub-folder (below the folder setPluginsBelow names).
    // A module whose deployed name another module of the batch already took
    // gives a line naming both.
    Added addModule(const QString &modulePath, const QString &pluginsFolder);
    // The folder below the root that the plugin folders go into, and that
    // qt.conf names as Qt's plugins folder; empty (the root) by default.
    void setPluginsBelow(const QString &below) { pluginsBelow_ = below; }
    // The folders below the root that hold the executable and the libraries
    // (the prefix layout: "bin", "lib"); empty (the root) by default.
    void setBinBelow(const QString &below) { binBelow_ = below; }
    void setLibBelow(const QString &below) { libBelow_ = below; }
    // Copies one file into targetFolder (a folder in the root, made on
    // demand, never through a link below the root), under name or else its own name, as modules are: staged, fixed
    // up, never over a file that is there. An executable (a helper program)
    // is fixed up to find the root's libraries and Qt, as the executable is.
    // With keepTime the placed file keeps its source's modification time.
    Added addFile(const QString &source, const QString &targetFolder,
                  const QString &name = QString(), bool executable = false,
                  bool keepTime = false);
    // The libraries of the root again under each other name a file of the
    // batch asks for them by, then the fix-ups, the final names and qt.conf.
    // Call once. In a plan only the first.
    void finish();

    // In a plan, one "SOURCE -> TARGET" line per file a real run would
    // copy, in order ("Staged" files).
    const QStringList &planned() const { return planned_; }

    int placed() const;                            // files that got their names
    // Files not copied because a file of that name was there, each once
    // (found there when placing too, with the bytes this batch had for it).
    int alreadyThere() const { return alreadyThere_; }
    // Whether a file of the batch (copied, planned or found there) has
    // this target.
    bool hasTarget(const QString &file) const;
    // Where the batch put a source (copied, planned or found there), as a
    // path below the root; empty when it did not take it.
    QHash<QString, QString> targetsBelowRoot() const;
    qint64 placedBytes() const;                    // their size
    int failedInFinish() const { return failedInFinish_; } // staged, not placed
    bool executableCopied() const;
    const QStringList &failures() const { return failures_; }
    // The sources of files that were already there (Added::AlreadyThere)
    // but not as this batch would have written them.
    const QStringList &differing() const { return differing_; }
    const QStringList &notes() const { return notes_; }
    // Files that took the place of one an earlier deployment placed.
    int replaced() const;
    // After finish: what the root holds of this deployment and the earlier
    // ones (setPlacedBefore) unchanged since, each placed file with its hash.
    QVector<PlacedFile> placedFiles() const;

private:
    // Copies source under a temporary name in folder, to become name.
    Added stage(const QString &source, const QString &folder, const QByteArray &name,
                bool executable, const DeployedName *named = nullptr);
    // Stages source beside the file already there under name, to compare
    // with it in finish.
    void compareWithThere(const QString &source, const QString &folder, const QByteArray &name,
                          bool executable, const DeployedName *named);

    // Where a file there that an earlier deployment placed from another
    // source, or from one changed since, is to be replaced: staged to, or
    // kept with a note. True when the batch took it, with added: Staged, or
    // AlreadyThere (counted), or Failed (the caller's line).
    bool stageReplacement(const QString &source, const QString &folder, const QByteArray &name,
                          bool executable, const DeployedName *named, Added &added);
    // The key of a target in before_.
    QString keyBelowRoot(const QString &folder, const QByteArray &name) const;

    // Adds what otherAskedNames finds for the batch's files.
    void addAskedNames();
    // Notes where a source goes (its first place: a module's own name
    // before the other names files ask for it by).
    void noteTarget(const QString &source, const QString &folder, const QByteArray &name);
    // Notes one file of the batch for addAskedNames.
    void noteAdded(const QString &source, const QString &folder, const QByteArray &name,
                   Added added);

    QString root_;
    QString executable_;
    bool ownFolder_;
    bool plan_;
    QStringList planned_;
    int executableIndex_ = -1;
    QVector<StagedFile> files_;
    QHash<QString, QString> sourceByTarget_;
    QHash<QString, QString> targetBySource_; // the first place of each source
    QSet<QString> foldersCleaned_; // stale temporaries removed there
    QStringList sources_;                // every file added, for the names they ask for
    QVector<FolderLibrary> rootFiles_;   // what goes into the root under which name
    QStringList failures_;
    QStringList notes_;
    QStringList differing_;
    PlacedFiles before_;
    // Records of before_ that still hold: files there, as placed, from
    // the same source unchanged (or one that gives the same bytes).
    QVector<PlacedFile> kept_;
    int failedInFinish_ = 0;
    int alreadyThere_ = 0;
    bool finished_ = false;
    bool compare_ = false;
    bool hashPlaced_ = true;
    QString pluginsBelow_;
    QString binBelow_;
    QString libBelow_;
    // The folders of the executable and of the libraries.
    QString binFolder() const;
    QString libFolder() const;
};
