#pragma once

// The names the files of a deployment ask the loader for, beside the names
// its libraries are deployed under.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVector>

// A library of the folder that a deployed file asks for under another name.
struct AskedName
{
    QString source;  // the library's source file
    QByteArray name; // the name it is asked for by
};

// A library deployed into the folder: its source and its name there.
struct FolderLibrary
{
    QString source;
    QByteArray name;
};

// Of the names the files at sources ask the loader for (on Linux their
// DT_NEEDED entries), those that no library of the folder goes by, each with
// the library of the folder that answers to it where the files came from:
// the one whose source file has that name, or has a link of that name beside
// it. Elsewhere, and for names nothing of the folder answers to, none.
QVector<AskedName> otherAskedNames(const QStringList &sources,
                                   const QVector<FolderLibrary> &libraries);
