#pragma once

// A deployment's module list as JSON, as both front-ends write it: the
// window's Copy beside the destination, vantrell-deploy --list where it is
// told. vantrell-deploy --verify-only --expect reads it back.

#include "placedfile.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QVector>

struct DeploymentPlan;

// {"executable", "destination", "modules", "qtPaths"[, "dataRead"]}, with
// the system's separators: the destination root; one object per module of
// the plan with "group", "path", "checked" and "target" (its place below
// the root as the plan puts it, null where it is not deployed); the folders
// the Qt the program loaded was configured with; and, when the files the
// run read are known (readsKnown), the data read elsewhere.
// placed, where given, holds where a copy of the plan put each file below
// the root (DeployReport::targets), so that the places need not be worked
// out again. files, where given, are the files the root holds as placed
// (DeployReport::placedFiles): under "placed", one object each with
// "target", "source", "size", the content hash ("sha1", null where none
// was taken), the file's "modified" and "statusChanged" times and the
// source's "sourceSize" and "sourceModified", for a later deployment into
// the root.
QByteArray planListJson(const DeploymentPlan &plan, const QString &root, bool readsKnown,
                        const QHash<QString, QString> &placed = {},
                        const QVector<PlacedFile> &files = {});

// What the list in file says was placed in root (its "placed"), by target;
// empty when the file is no list of root, or one without them.
PlacedFiles placedFromList(const QString &file, const QString &root);

// Writes json into file whole, or leaves file as it was; through a link,
// into the file the link names. False when it can not be written.
bool writeListFile(const QString &file, const QByteArray &json);

// Where writeListFile puts the list given file: file itself or, through
// links, the file they name.
QString listFilePlace(const QString &file);

// Where the window puts the list of a destination root: beside the folder,
// with its name and ".json" (ROOT.json), so that the folder holds only what
// the program needs. Empty for the top of a file system, which has nothing
// beside it.
QString listBesideRoot(const QString &root);

// Whether the file at path is a module list that planListJson wrote for the
// destination root (compared as the system compares paths). A file of
// another kind, or not a regular file, is not.
bool isListOf(const QString &path, const QString &root);

// Whether the file at path is a module list that planListJson wrote, for
// any destination.
bool isModuleList(const QString &path);

enum class ListWrite {
    Written,
    NoPlace,  // the root is the top of a file system
    NotAList, // a file of that name is there that is no list of this root: kept
    Failed    // it could not be written
};

// Writes json to listBesideRoot(root) unless a file that is no list of the
// root stands there; a list of the same root is replaced. file is set to
// where the list goes (empty with NoPlace).
ListWrite writeListBesideRoot(const QByteArray &json, const QString &root, QString &file);
