// vantrell-deploy: the window's Update and Copy for build scripts, over a
// whole run of the program instead of one moment of it.

#include "deploysteps.h"
#include "exitcodes.h"
#include "options.h"
#include "output.h"

#include <QCoreApplication>

#include <cstdio>

namespace {

// The steps in their order; the first that ends the run gives its status.
int run(const DeployOptions &options)
{
    DeployState state(options);
    for (StepResult (*step)(DeployState &) : {checkInput, watchRun, planDeployment, deployPlan})
        if (const StepResult status = step(state))
            return *status;
    return reportRun(state);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QString::fromLatin1(deployToolName));
    DeployOptions options;
    QString message;
    switch (parseDeployArguments(QCoreApplication::arguments(), options, message)) {
    case ParseResult::Help:
        std::fputs(message.toLocal8Bit().constData(), stdout);
        return ExitDeployed;
    case ParseResult::Error:
        failureLine(message);
        failureLine(QStringLiteral("see: vantrell-deploy --help"));
        return ExitBadInput;
    case ParseResult::Run:
        break;
    }
    return run(options);
}
