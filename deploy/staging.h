#pragma once

// The platform's part of a deployment batch: copies under temporary names,
// fix-ups on them, and final names given only to complete files.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVector>

#include <memory>

struct ElfDynamic;
struct PendingCopy;

// One file of a batch. Until it is placed, it lies under a temporary name in
// its target's folder (on systems that copy straight to the target,
// temporary is the target and placed is set at once).
struct StagedFile
{
    QString source;
    QString root;       // the destination root the folder lies in (empty: the folder)
    QString folder;     // the target's folder, the root or below it
    QByteArray name;    // the target's file name, as the file system's bytes
    QString target;     // folder and name, for messages and the copy tools
    QString temporary;  // where the copy lies until it is placed
    unsigned mode = 0;  // the permission bits the placed file gets
    bool modeGiven = false; // the temporary has them already
    bool placed = false;
    bool executable = false; // another executable of the program (a helper)
    // The placed file keeps its source's modification time, as a file a
    // framework's index names by its time and size (Windows: every placed
    // file does).
    bool keepTime = false;
    // Staged only to be compared with the file already there under the
    // target's name, after the same fix-ups; never placed.
    bool compareOnly = false;
    bool sameAsThere = false; // set by the finish of a compareOnly or replaces file
    // Staged to take the place of the file there under the target's name (a
    // file an earlier deployment placed, unchanged since, whose source
    // changed): put over it in one step once fixed up, unless it holds the
    // same bytes (then sameAsThere, and it is dropped).
    bool replaces = false;
    // Not placed because, meanwhile, a file with the same bytes took its
    // name (another deployment into the same folder): it is there.
    bool foundThere = false;
    // Not staged or placed because a link lies below the root on the way to
    // its folder: that link (no file is ever written through one).
    QString linkBelow;
    // The dynamic section of the copy as read from its source (Linux), when
    // dynamicKnown: null for a file that is no dynamic object.
    std::shared_ptr<const ElfDynamic> dynamic;
    bool dynamicKnown = false;
    // The copy of its bytes into the temporary while it goes on in the
    // background (stageFileInBackground); null once waited for.
    std::shared_ptr<PendingCopy> copying;
    bool copyFailed = false; // that copy did not complete: nothing to place
};

// How long, in seconds, a temporary whose writer can not be told from the
// file itself (no lock or held handle to test: of an older deployment, or
// one made where none could be held) stays untouched before a deployment
// takes it for a leftover. A deployment writes each file within seconds and
// places it once all of them are staged, minutes for the largest program; a
// day is far past that, leaves room for one stopped (a machine suspended
// overnight) and resumed, and a leftover costs nothing but disk space
// meanwhile.
constexpr long long unjudgedTemporaryLifetime = 24 * 60 * 60;

// Refused: a link below the root on the way to the folder (out.linkBelow).
enum class StageResult { Staged, Exists, Failed, Refused };

// Copies source into a temporary file in folder, to become name. The folder
// is reached from root without following a link below it (root itself may
// be one), and the folders missing on the way, the root included, are made.
// Exists, with nothing copied, when something is already there under that
// name.
StageResult stageFile(const QString &source, const QString &root, const QString &folder,
                      const QByteArray &name, StagedFile &out);
// The same with the folder as its own root, which must be there.
StageResult stageFile(const QString &source, const QString &folder, const QByteArray &name,
                      StagedFile &out);
// The first stageFile, its bytes copied in the background while the caller
// goes on (on systems that can; elsewhere at once): the temporary is there,
// named and checked, at once; its content is complete once waitForStaged,
// startStagedExecutable, discardStaged, placeStaged or finishStaged ended
// its copy.
StageResult stageFileInBackground(const QString &source, const QString &root,
                                  const QString &folder, const QByteArray &name, StagedFile &out);
// Ends the background copy of a staged file, if it has one: false when that
// copy failed (copyFailed is set then, and the temporary removed).
bool waitForStaged(StagedFile &file);

// The same copy beside a target that is already there, to compare with it
// once fixed up; Failed where the platform's fix-ups leave the bytes as they
// are (the source itself is then compared).
StageResult stageFileToCompare(const QString &source, const QString &root, const QString &folder,
                               const QByteArray &name, StagedFile &out);

// The same copy beside a target that is there, to take its place
// (StagedFile::replaces), its folder reached from root as stageFile's.
// Exists, with nothing copied, where the platform changes no bytes and the
// file there holds the source's already.
StageResult stageFileToReplace(const QString &source, const QString &root, const QString &folder,
                               const QByteArray &name, StagedFile &out);

// Gives a file staged to replace the one there its name over that file, in
// one step, in its folder reached again from its root without following a
// link below it (linkBelow names one that refused it): whoever opens the
// name finds the old file or the new one, never none. Its temporary copy is
// gone afterwards either way.
bool placeReplacing(StagedFile &file);

// Gives a staged file its name, never over a file that is there, in its
// folder reached again from its root without following a link below it; its
// temporary copy is gone afterwards either way. True when it got the name;
// when not, foundThere tells that a file with the same bytes took the name
// meanwhile, and linkBelow names a link that refused it.
bool placeStaged(StagedFile &file);

// Starts what the copied executable's fix-up needs as soon as it is staged,
// so that it runs while the other files are copied (nothing where none is
// needed).
void startStagedExecutable(const StagedFile &file);

// Removes the temporary copy of a file that is not placed.
void discardStaged(StagedFile &file);

// Removes from folder, below root, the temporary files that a deployment
// which no longer runs left there (killed without a chance to remove them).
void removeStaleTemporaries(const QString &root, const QString &folder);

// Fixes the staged files up as one deployment into root, then gives each
// complete file its name, never over a file that is there; a file whose
// background copy or fix-up failed is removed and named in a line.
// executable is the index of the copied executable among files, or -1. ownExecutable, when not empty,
// is the executable living in root itself: it is changed to find its
// libraries in its folder first, and notes receive one line saying so.
// Writes qt.conf beside the executable when there is none, naming
// pluginsBelow (a folder below the root, empty for the root) as Qt's
// plugins folder, and libBelow (likewise) as the folder of the libraries,
// which the files' search paths lead to. Returns the failure lines.
QStringList finishStaged(const QString &root, QVector<StagedFile> &files, int executable,
                         const QString &ownExecutable, QStringList &notes,
                         const QString &pluginsBelow = QString(),
                         const QString &libBelow = QString());

// The reason a file can not get its name at target, as a failure line's
// end (": a folder of that name is there"), empty when none is seen.
QString placeFailureReason(const QString &target);
