/*
 * Completes a run's extra files with those Qt WebEngine needs, once a checked module turns out to
 * be its core library. Lines to print are returned, while parts that can not be deployed are
 * reported through missing.
 */
#include "webenginefiles.h"

#include "webengine.h"

#include <QDir>
#include <QSet>

QStringList addWebEngineFiles(const QVector<ClassifiedModule> &modules, const QtPaths &qt,
                              const QString &binFolder, QVector<ExtraFile> &extra,
                              QStringList &missing)
{
    bool webEngine = false;
    // A module that is not checked does not count, even if its path is that of the core library.
    for (const ClassifiedModule &m : modules)
        webEngine = webEngine || (m.checked && isWebEngineCore(m.path));
    if (!webEngine)
        return {};
    QStringList lines;
    if (!qt.isKnown()) {
        missing << QStringLiteral("Qt's folders are not known: Qt WebEngine's helper, resources and "
                                "locales are not deployed");
        return lines;
    }
    const WebEngineSet set =
        webEngineFiles(qt.libraryExecutables, binFolder, qt.data, qt.translations);
    // Both ends are compared: a known source is already deployed, and a taken target must not
    // receive a second file. Cleaning the paths makes resources//a and resources/a the same
    // target.
    QSet<QString> sources, targets;
    for (const ExtraFile &file : extra) {
        sources.insert(file.source);
        targets.insert(QDir::cleanPath(file.target));
    }
    for (const WebEngineFile &file : set.files) {
        if (sources.contains(file.source) || targets.contains(QDir::cleanPath(file.target)))
            continue;
        extra.append({file.source, file.target, file.executable});
    }
    // A part not found stops nothing: the files that were found are in extra by now.
    if (!set.helperFound)
        missing << QStringLiteral("Qt WebEngine's helper was not found in ")
                     + QDir::toNativeSeparators(qt.libraryExecutables);
    if (!set.resourcesFound)
        missing << QStringLiteral("Qt WebEngine's resources were not found in ")
                     + QDir::toNativeSeparators(qt.data + QStringLiteral("/resources"));
    if (set.localeFiles)
        lines << webEngineLocalesLine(set);
    return lines;
}
