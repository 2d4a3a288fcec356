#include "interpretercheck.h"

#include "exitcodes.h"
#include "nativestring.h"
#include "neededby.h"
#include "qtpaths.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QSet>

namespace {

// Whether the module at from needs the one at core, through the modules it
// needs (each found among those the process loaded, by the name asked for).
bool needs(const QString &from, const QString &core, const QHash<QByteArray, QString> &byName,
           const QHash<QString, QList<QByteArray>> &neededBy)
{
    QSet<QString> seen{from};
    QList<QString> next{from};
    while (!next.isEmpty()) {
        const QString file = next.takeFirst();
        for (const QByteArray &name : neededBy.value(file)) {
            const QString path = byName.value(name);
            if (path.isEmpty() || seen.contains(path))
                continue;
            if (path == core)
                return true;
            seen.insert(path);
            next << path;
        }
    }
    return false;
}

} // namespace

// One rule on both systems, over what each module asks the loader for
// (Linux: its DT_NEEDED entries; Windows: its import table).
QString interpreterLoadingQt(const WatchedRun &watched)
{
    for (const WatchedRun::Image &image : watched.images) {
        QString core;
        QHash<QByteArray, QString> byName; // the names the loader finds each module by
        QHash<QString, QList<QByteArray>> neededBy;
        for (const NativeString &m : image.modules) {
            const QString path = fromNative(m);
            if (qtpaths_os::isQtCoreName(QFileInfo(path).fileName()))
                core = path;
            QList<QByteArray> needed, answersTo;
            if (!moduleLoaderNames(path, needed, answersTo))
                continue;
            for (const QByteArray &name : answersTo)
                byName.insert(name, path);
            neededBy.insert(path, needed);
        }
        if (core.isEmpty())
            continue;
        // The executable's own file, as its module list names it.
        const QString executable = fromNative(image.executable);
        const QString own = image.modules.empty() ? executable : fromNative(image.modules.front());
        if (needs(executable, core, byName, neededBy) || needs(own, core, byName, neededBy))
            continue; // a compiled Qt program
        // Qt came in with a module loaded at run time that needs it: an
        // extension module of an interpreter running a script, or a plugin
        // of a compiled host, which runs no script.
        bool extension = false;
        for (auto it = neededBy.cbegin(); it != neededBy.cend() && !extension; ++it)
            for (const QByteArray &name : it.value())
                extension = extension || (it.key() != core && byName.value(name) == core);
        QStringList arguments;
        if (image.arguments)
            for (const NativeString &argument : *image.arguments)
                arguments << fromNative(argument);
        if (extension && runsScript(executable, arguments))
            return executable;
    }
    return {};
}

bool runsScript(const QString &executable, const QStringList &arguments)
{
    static const QRegularExpression interpreter(QStringLiteral(
        "^(python|pythonw|pypy|perl|ruby|node|nodejs|lua|luajit|tclsh|wish|php|guile|gjs|julia)"
        "[0-9.]*(\\.exe)?$"),
        QRegularExpression::CaseInsensitiveOption);
    if (interpreter.match(QFileInfo(executable).fileName()).hasMatch())
        return true;
    for (const QString &argument : arguments) {
        if (argument.startsWith(QLatin1Char('-')))
            continue;
        static const QRegularExpression named(QStringLiteral("\\.(py|pyw|pl|rb|js|lua|tcl|php)$"),
                                              QRegularExpression::CaseInsensitiveOption);
        if (named.match(argument).hasMatch())
            return true;
        QFile file(argument);
        return file.open(QIODevice::ReadOnly) && file.read(2) == "#!";
    }
    return false;
}

StepResult refuseInterpreter(DeployState &state)
{
    const QString interpreter = interpreterLoadingQt(state.watched);
    if (interpreter.isEmpty())
        return std::nullopt;
    failureLine(interpreter + QStringLiteral(" is an interpreter running a script; Vantrell deploys "
                                             "compiled Qt programs"));
    return int(ExitBadInput);
}
