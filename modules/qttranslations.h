#pragma once

// Qt's own translations (the .qm catalogues in Qt's translations folder):
// which catalogues the deployed Qt modules use, and the files of the
// languages asked for, so that a deployed program shows Qt's dialogs in the
// user's language wherever it runs.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVector>

// Which languages to deploy: all, none, or the ones named ("de", "pt_BR";
// "pt" takes every "pt_..." as well).
struct TranslationChoice
{
    enum class Kind { All, None, Languages };
    Kind kind = Kind::All;
    QStringList languages;

    // "all", "none" or "LANG,LANG,..."; false (and error set) for a text that
    // names no language or has a name that is not a language code.
    static bool parse(const QString &text, TranslationChoice &choice, QString &error);
    bool takes(const QString &language) const;
};

// A catalogue file's name taken apart: "qtbase_de.qm" is catalogue "qtbase",
// language "de"; "qt_help_pt_BR.qm" is "qt_help", "pt_BR". False for a name
// that is no catalogue of a language.
bool splitCatalogueName(const QString &fileName, QString &catalogue, QString &language);

// The catalogues of Qt's translations that a deployed module uses, from its
// file name (libQt5Widgets.so.5, Qt5Quick.dll, libQt6Core.so.6) or, for a
// QML module, its path (.../qml/QtQuick/Controls/...). Empty for a module
// that has none.
QStringList cataloguesOfModule(const QString &path);

// The catalogues a .qm file loads with it (a "qt_de.qm" names "qtbase_de",
// "qtmultimedia_de", ...), from its dependencies section; empty when it
// names none or is no catalogue.
QStringList qmDependencies(const QByteArray &qm);

struct TranslationFile
{
    QString source; // the file in Qt's translations folder
    QString name;   // its name, the same below DEST/translations/
    qint64 size = 0;
};

struct TranslationPlan
{
    QVector<TranslationFile> files;
    QStringList languages; // sorted
    qint64 bytes = 0;
};

// The catalogues of folder (Qt's configured translations folder) that the
// deployed modules use, in the languages choice takes, and the "qt_"
// catalogues of those languages with every catalogue they load. Sorted by
// name. Empty for an empty or missing folder, or Kind::None.
TranslationPlan planQtTranslations(const QString &folder, const QStringList &deployedModules,
                                   const TranslationChoice &choice);

// "Qt translations: N files, X MB, L languages" ("1 file", "1 language").
QString translationsLine(const TranslationPlan &plan);
