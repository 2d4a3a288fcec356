#include "interpretercheck.h"

#include "exitcodes.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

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
