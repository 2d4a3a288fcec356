/*
 * Selects the .qm files to deploy with a set of Qt modules. planQtTranslations maps each module to
 * its catalogue, splits the names in the translations folder into catalogue and language, and
 * keeps those that match both the modules and the TranslationChoice. A "qt_" file is a special
 * case: qmDependencies reads the names it loads from its bytes, and it is taken only together with
 * all of them. The plan is then sorted and totalled, and translationsLine puts it into words.
 */
#include "qttranslations.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>

namespace {

// A language code as Qt's catalogues name them: "de", "fil", "pt_BR",
// "zh_CN", "sr_Latn".
const QRegularExpression &languagePattern()
{
    // Anchored at both ends and case-sensitive: "pt_BR" matches, while "pt_br", "PT" and "help_de"
    // do not. Both the user's list and the file names are tested with it, so a code refused here
    // can be neither asked for nor found.
    static const QRegularExpression pattern(
        QStringLiteral("^[a-z]{2,3}(?:_(?:[A-Z]{2}|[A-Z][a-z]{3}))?$"));
    return pattern;
}

// The catalogue of each Qt module, by the module's name without "Qt5"/"Qt6".
const QHash<QString, QString> &moduleCatalogues()
{
    // Built once, on the first call. A module missing from the map yields an empty string on
    // lookup, which cataloguesOfModule treats as having no catalogue.
    static const QHash<QString, QString> catalogues = [] {
        QHash<QString, QString> map;
        for (const char *module : {"Core", "Gui", "Widgets", "Network", "Sql", "PrintSupport", "Xml",
                                   "DBus", "OpenGL", "Concurrent", "XcbQpa", "EglFSDeviceIntegration",
                                   "OpenGLWidgets", "Svg", "SvgWidgets"})
            map.insert(QLatin1String(module), QStringLiteral("qtbase"));
        for (const char *module : {"Qml", "Quick", "QuickWidgets", "QuickShapes", "QmlModels",
                                   "QmlWorkerScript", "QuickParticles", "QuickTest"})
            map.insert(QLatin1String(module), QStringLiteral("qtdeclarative"));
        for (const char *module : {"QuickControls2", "QuickTemplates2"})
            map.insert(QLatin1String(module), QStringLiteral("qtquickcontrols2"));
        for (const char *module : {"Multimedia", "MultimediaWidgets", "MultimediaQuick",
                                   "MultimediaGstTools"})
            map.insert(QLatin1String(module), QStringLiteral("qtmultimedia"));
        for (const char *module : {"WebEngine", "WebEngineCore", "WebEngineWidgets", "WebEngineQuick"})
            map.insert(QLatin1String(module), QStringLiteral("qtwebengine"));
        for (const char *module : {"Script", "ScriptTools"})
            map.insert(QLatin1String(module), QStringLiteral("qtscript"));
        map.insert(QStringLiteral("XmlPatterns"), QStringLiteral("qtxmlpatterns"));
        map.insert(QStringLiteral("SerialPort"), QStringLiteral("qtserialport"));
        map.insert(QStringLiteral("WebSockets"), QStringLiteral("qtwebsockets"));
        for (const char *module : {"Bluetooth", "Nfc"})
            map.insert(QLatin1String(module), QStringLiteral("qtconnectivity"));
        for (const char *module : {"Location", "Positioning", "PositioningQuick"})
            map.insert(QLatin1String(module), QStringLiteral("qtlocation"));
        map.insert(QStringLiteral("Help"), QStringLiteral("qt_help"));
        return map;
    }();
    return catalogues;
}

// The caller must have checked that four bytes remain from at on. The bytes are read as unsigned,
// so one of 0x80 or more does not spread its sign: 00 00 01 02 gives 258.
quint32 bigEndian32(const QByteArray &data, int at)
{
    const auto *p = reinterpret_cast<const uchar *>(data.constData() + at);
    return (quint32(p[0]) << 24) | (quint32(p[1]) << 16) | (quint32(p[2]) << 8) | quint32(p[3]);
}

} // namespace

bool TranslationChoice::parse(const QString &text, TranslationChoice &choice, QString &error)
{
    // Resets the result first, so languages of an earlier parse do not linger; the default kind is
    // already All, which is why "all" returns at once. After a failure choice may hold the
    // languages read before the bad one.
    choice = TranslationChoice();
    const QString trimmed = text.trimmed();
    if (trimmed == QLatin1String("all"))
        return true;
    if (trimmed == QLatin1String("none")) {
        choice.kind = Kind::None;
        return true;
    }
    choice.kind = Kind::Languages;
    // Empty parts are skipped, so "de,,pt_BR," names two languages. A part of blanks only, as in
    // "de, ,fr", is not skipped and fails the pattern once trimmed.
    for (const QString &part : trimmed.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QString language = part.trimmed();
        if (!languagePattern().match(language).hasMatch()) {
            error = QStringLiteral("not a language: \"%1\" (all, none, or codes such as de,pt_BR)")
                        .arg(language);
            return false;
        }
        if (!choice.languages.contains(language))
            choice.languages << language;
    }
    // Reached with an empty text or one of commas only, where the loop had no part to refuse.
    if (choice.languages.isEmpty()) {
        error = QStringLiteral("no language named (all, none, or codes such as de,pt_BR)");
        return false;
    }
    return true;
}

bool TranslationChoice::takes(const QString &language) const
{
    switch (kind) {
    case Kind::All:
        return true;
    case Kind::None:
        return false;
    case Kind::Languages:
        // The underscore keeps "fi" from taking "fil". It works in one direction: "pt" takes
        // "pt_BR", but "pt_BR" does not take plain "pt".
        for (const QString &wanted : languages)
            if (language == wanted || language.startsWith(wanted + QLatin1Char('_')))
                return true;
        return false;
    }
    return false;
}

bool splitCatalogueName(const QString &fileName, QString &catalogue, QString &language)
{
    if (!fileName.endsWith(QLatin1String(".qm")))
        return false;
    const QString stem = fileName.left(fileName.size() - 3);
    // The shortest catalogue name whose rest is a language code: "qt_help_de"
    // is "qt_help" + "de", since "help_de" is no code.
    for (int at = stem.indexOf(QLatin1Char('_')); at > 0; at = stem.indexOf(QLatin1Char('_'), at + 1)) {
        // Going from the left keeps a region with its language: "qtbase_pt_BR" splits at the first
        // underscore into "qtbase" and "pt_BR". When no rest fits, both outputs are left as they
        // were.
        const QString rest = stem.mid(at + 1);
        if (languagePattern().match(rest).hasMatch()) {
            catalogue = stem.left(at);
            language = rest;
            return true;
        }
    }
    return false;
}

QStringList cataloguesOfModule(const QString &path)
{
    // Windows paths too, wherever this runs.
    const QString normal = QString(path).replace(QLatin1Char('\\'), QLatin1Char('/'));
    // Tested before the file name, because these modules are known by their folder and the Qt5/Qt6
    // prefix test below could turn them away.
    if (normal.contains(QLatin1String("/qml/QtQuick/Controls/"))
        || normal.contains(QLatin1String("/qml/QtQuick/Dialogs/")))
        return {QStringLiteral("qtquickcontrols")};
    QString name = QFileInfo(normal).fileName();
    if (name.startsWith(QLatin1String("lib")))
        name = name.mid(3);
    if (!name.startsWith(QLatin1String("Qt5")) && !name.startsWith(QLatin1String("Qt6")))
        return {};
    name = name.mid(3);
    // "libQt5Widgets.so.5" has become "Widgets.so.5" by now and is cut to "Widgets". Without a
    // dot, indexOf gives -1 and left keeps the whole name.
    name = name.left(name.indexOf(QLatin1Char('.')));
    // Windows debug builds: Qt5Cored.dll.
    QString catalogue = moduleCatalogues().value(name);
    // The full name is looked up first, so the "d" is dropped only when that finds nothing:
    // "Cored" then becomes "Core".
    if (catalogue.isEmpty() && name.endsWith(QLatin1Char('d')))
        catalogue = moduleCatalogues().value(name.left(name.size() - 1));
    return catalogue.isEmpty() ? QStringList() : QStringList{catalogue};
}

QStringList qmDependencies(const QByteArray &qm)
{
    static const QByteArray magic("\x3c\xb8\x64\x18\xca\xef\x9c\x95\xcd\x21\x1c\xbf\x60\xa1\xbd\xdd", 16);
    QStringList names;
    if (!qm.startsWith(magic))
        return names;
    int at = magic.size();
    // Each section starts with a tag byte and a four-byte length, hence the five bytes needed to
    // go on.
    while (at + 5 <= qm.size()) {
        const uchar tag = uchar(qm.at(at));
        const quint32 length = bigEndian32(qm, at + 1);
        at += 5;
        // A section running past the end, as in data cut short, stops the walk and keeps the names
        // found so far. Comparing unsigned, before the conversion to int, keeps a huge length from
        // turning negative and moving at backwards.
        if (length > quint32(qm.size() - at))
            break;
        if (tag == 0x96) { // the dependencies: UTF-16 names, each after its byte count
            int p = at;
            const int end = at + int(length);
            while (p + 4 <= end) {
                const quint32 bytes = bigEndian32(qm, p);
                p += 4;
                // An odd count cannot be UTF-16, and one beyond the section would read past it.
                // This leaves only the inner loop; the walk goes on behind the section.
                // "qtbase_de" has a count of 18 and takes 22 bytes with it.
                if (bytes % 2 || bytes > quint32(end - p))
                    break;
                QString name;
                // The high byte comes first: 00 71 is "q". The casts to uchar stop a negative char
                // from filling the upper bits.
                for (quint32 i = 0; i < bytes; i += 2)
                    name += QChar(ushort((uchar(qm.at(p + int(i))) << 8) | uchar(qm.at(p + int(i) + 1))));
                names << name;
                p += int(bytes);
            }
        }
        at += int(length);
    }
    return names;
}

TranslationPlan planQtTranslations(const QString &folder, const QStringList &deployedModules,
                                   const TranslationChoice &choice)
{
    TranslationPlan plan;
    if (folder.isEmpty() || choice.kind == TranslationChoice::Kind::None)
        return plan;
    // A set, as many modules share a catalogue: Core and Widgets both give "qtbase".
    QSet<QString> catalogues;
    for (const QString &module : deployedModules)
        for (const QString &catalogue : cataloguesOfModule(module))
            catalogues.insert(catalogue);
    if (catalogues.isEmpty())
        return plan;

    const QDir dir(folder);
    const QStringList names = dir.entryList({QStringLiteral("*.qm")}, QDir::Files, QDir::Name);
    // present holds every .qm name, whatever its language or catalogue, so that dependencies can
    // be checked against the whole folder and not just against what was taken.
    QSet<QString> taken, present(names.begin(), names.end());
    for (const QString &name : names) {
        QString catalogue, language;
        if (!splitCatalogueName(name, catalogue, language) || !choice.takes(language))
            continue;
        if (catalogues.contains(catalogue)) {
            taken.insert(name);
        } else if (catalogue == QLatin1String("qt") && catalogues.contains(QStringLiteral("qtbase"))) {
            // "qt_de" loads what it names: all of it must be there, or it
            // does not load at all.
            QFile file(dir.filePath(name));
            // An unreadable file is left out, since what it depends on cannot be checked.
            if (!file.open(QIODevice::ReadOnly))
                continue;
            bool complete = true;
            QStringList with;
            // At most the first 1048576 bytes are read. A file that names no dependencies counts
            // as complete and is taken alone.
            for (const QString &dependency : qmDependencies(file.read(1 << 20))) {
                const QString dependencyFile = dependency + QStringLiteral(".qm");
                complete = complete && present.contains(dependencyFile);
                with << dependencyFile;
            }
            if (!complete)
                continue;
            taken.insert(name);
            // These come along even when no deployed module uses them: with only Core deployed, a
            // "qt_de.qm" naming "qtmultimedia_de" still brings that file. Names already taken are
            // not doubled.
            for (const QString &dependency : with)
                taken.insert(dependency);
        }
    }
    // A QSet has no fixed order; sorting gives the same plan on each run.
    QStringList sorted(taken.begin(), taken.end());
    std::sort(sorted.begin(), sorted.end());
    QSet<QString> languages;
    for (const QString &name : sorted) {
        TranslationFile file;
        file.source = dir.filePath(name);
        file.name = name;
        file.size = QFileInfo(file.source).size();
        plan.bytes += file.size;
        plan.files << file;
        QString catalogue, language;
        // A dependency whose name does not end in a language code is still deployed and counted in
        // bytes, but adds no language.
        if (splitCatalogueName(name, catalogue, language))
            languages.insert(language);
    }
    plan.languages = QStringList(languages.begin(), languages.end());
    std::sort(plan.languages.begin(), plan.languages.end());
    return plan;
}

QString translationsLine(const TranslationPlan &plan)
{
    // The counts are kept to choose between singular and plural; 0 takes the plural. The size has
    // one decimal: 1572864 bytes read "1.5 MB".
    const int files = plan.files.size();
    const int languages = plan.languages.size();
    return QStringLiteral("Qt translations: %1 %2, %3 MB, %4 %5")
        .arg(files)
        .arg(files == 1 ? QStringLiteral("file") : QStringLiteral("files"))
        .arg(double(plan.bytes) / (1024.0 * 1024.0), 0, 'f', 1)
        .arg(languages)
        .arg(languages == 1 ? QStringLiteral("language") : QStringLiteral("languages"));
}
