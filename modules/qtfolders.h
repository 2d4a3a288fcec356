#pragma once

// The folders of one Qt installation, derived once from the bin and plugins
// fields (or options) and handed down to every step that sorts or deploys:
// the classification, the QML deployment, the files read, the executables.

#include <QString>
#include <QStringList>

struct QtPaths;

struct QtFolders
{
    // Absolute and clean, in Qt's form ("/" separators); empty when the field
    // is empty.
    QString bin;     // the Qt library folder (Windows: its bin folder)
    QString plugins; // the Qt plugins folder
    QString qml;     // the QML import folder: the "qml" folder beside plugins
    QString root;    // the folder holding the plugins folder: the installation;
                     // empty where that is a general folder of the system or
                     // the home (a prefix ~/.local or /usr holds far more than Qt)

    // Each folder as above and, where it exists and differs, with its links
    // resolved: the kernel names modules by their real paths. Never empty
    // forms; none for an empty folder.
    QStringList binForms;
    QStringList pluginsForms;
    QStringList qmlForms;
    QStringList rootForms;

    // Qt's own configured paths (the prefix, its data, translations and
    // library executables), as the Qt the program loaded was configured.
    // Empty while they are not known.
    QString prefix;
    QString data;
    QString translations;
    QString libexec;

    // From the texts of the bin and plugins fields: relative ones are taken
    // from the current folder, then cleaned. home is the user's home, for
    // the general folders no installation's root can be.
    static QtFolders fromFields(const QString &binField, const QString &pluginsField,
                                const QString &home = QString());

    // True when path (absolute, clean) lies inside the Qt installation: below
    // its root, bin, plugins or QML folder, as typed or resolved.
    bool holds(const QString &path) const;

    // Takes the prefix, data, translations and library executables folders
    // that the loaded Qt was configured with.
    void takeConfigured(const QtPaths &paths);
    // Those folders back as configured paths, with this installation's
    // plugins and QML folders: for the rules that take Qt's paths.
    QtPaths configured() const;
};

// A field's text as an absolute, clean folder in Qt's form; empty for an
// empty (or blank) text.
QString absoluteFolder(const QString &field);

// The folder and, where it exists and differs, its resolved form.
QStringList folderForms(const QString &absoluteFolder);

// The longest form among forms that holds path (strictly below it), as its
// length; 0 when none does. Compared as this system compares paths.
int depthBelow(const QStringList &forms, const QString &path);
