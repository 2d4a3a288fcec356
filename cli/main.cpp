// vantrell-deploy: the window's Update and Copy for build scripts, over a
// whole run of the program instead of one moment of it.

#include "deploysteps.h"
#include "exitcodes.h"
#include "interpretercheck.h"
#include "localecodec.h"
#include "options.h"
#include "output.h"
#include "verify.h"
#include "verifyonly.h"
#include "waylandsession.h"

#include <QCoreApplication>
#include <QDir>

#include <cstdio>

namespace {

VerifyOutput verifyOutput()
{
    return VerifyOutput{[](const QString &text) { printLine(stdout, text); }, failureLine};
}

// The steps in their order; the first that ends the run gives its status.
// The check of the deployed folder comes last, and its status only after
// the deployment's own.
int run(const DeployOptions &options)
{
    if (options.verifyOnly) {
        DeployOptions check = options;
        if (!qtFoldersForCheck(check))
            return ExitBadInput;
        return verifyOnly(check, verifyOutput());
    }
    DeployState state(options);
    for (StepResult (*step)(DeployState &) :
         {checkInput, watchRun, refuseInterpreter, takePreviousDeployment, findQt, planDeployment,
          deployPlan, describeFolder})
        if (const StepResult status = step(state))
            return *status;
    const int status = reportRun(state);
    if (!options.verify)
        return status;
    VerifyRequest request = deploymentCheckRequest(state);
    request.desktops = options.desktops;
    const DeploymentPlan &plan = state.plan;
    if (plan.otherDesktopRun.watched) {
        const OtherDesktopRun &run = plan.otherDesktopRun;
        request.waylandRun = waylandRunOf(run.ready, run.ended);
        QHash<QString, QString> places;
        for (const PlannedFile &file : plannedFiles(plan, request.folder))
            places.insert(file.source, QDir(request.folder).filePath(file.target));
        for (const ClassifiedModule &m : plan.otherDesktopModules)
            if (places.contains(m.path))
                request.waylandModules.insert(places.value(m.path), m.path);
    }
    WaylandSession wayland;
    request.openWayland = waylandOpener(wayland);
    const int verified = verifyFolder(request, verifyOutput());
    return status == ExitDeployed ? verified : status;
}

} // namespace

int main(int argc, char **argv)
{
    int status = 0;
    if (runInternalMode(argc, argv, status))
        return status;
    // Arguments and names stay the bytes they are, UTF-8 or not.
    useLosslessLocaleCodec();
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QString::fromLatin1(deployToolName));
    QCoreApplication::setApplicationVersion(QStringLiteral(VANTRELL_VERSION));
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
