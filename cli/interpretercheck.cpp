/*
 * Ends the run with the bad-input status when interpreterLoadingQt names an executable, and lets
 * it go on when that is empty.
 */
#include "interpretercheck.h"

#include "exitcodes.h"

StepResult refuseInterpreter(DeployState &state)
{
    const QString interpreter = interpreterLoadingQt(state.watched);
    if (interpreter.isEmpty())
        return std::nullopt;
    failureLine(interpreter + QStringLiteral(" is an interpreter running a script; Vantrell deploys "
                                             "compiled Qt programs"));
    return int(ExitBadInput);
}
