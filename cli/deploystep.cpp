// The deployment: the plan copied into the destination, as Copy does, and
// the list of what it placed.

#include "deploysteps.h"
#include "loadedqt.h"
#include "planlist.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// The list with the oldest C library the folder runs on ("glibc": "2.34"),
// when its files name one.
QByteArray withGlibc(const QByteArray &json, const QString &glibc)
{
    if (glibc.isEmpty())
        return json;
    QJsonObject list = QJsonDocument::fromJson(json).object();
    list.insert(QStringLiteral("glibc"), glibc);
    return QJsonDocument(list).toJson(QJsonDocument::Indented);
}

// The list with what the check expects of the folder beyond its modules
// (what the run read), where the files the run read are known.
QByteArray withRead(const QByteArray &json, const DeployState &state)
{
    if (!state.readsKnown)
        return json;
    QJsonObject list = QJsonDocument::fromJson(json).object();
    addReadToList(list, deploymentCheckRequest(state));
    return QJsonDocument(list).toJson(QJsonDocument::Indented);
}

// The list: where --list names, else beside the root, with what the root
// holds as placed; a dry run keeps what the last deployment recorded.
void writeList(DeployState &state)
{
    if (state.listFile.isEmpty())
        return;
    const DeployReport &report = state.report;
    const QByteArray json = withRead(
        withGlibc(planListJson(state.plan, state.root, state.readsKnown, report.targets,
                               state.options.dryRun ? state.placedBefore.values().toVector()
                                                    : report.placedFiles),
                  state.glibc),
        state);
    if (!state.listBeside) {
        if (!writeListFile(state.listFile, json)) {
            failureLine(QStringLiteral("can not write the list to ") + shown(state.listFile));
            state.listFailed = true;
        }
        return;
    }
    // Not asked for: a file of that name that is no list of the root is
    // left alone, and a list that can not be written only costs the next
    // deployment its replacing.
    QString file;
    switch (writeListBesideRoot(json, state.root, file)) {
    case ListWrite::Written:
    case ListWrite::NoPlace:
        break;
    case ListWrite::NotAList:
        printLine(stdout, QStringLiteral("list not written: ") + shown(file)
                              + QStringLiteral(" is no module list of ") + shown(state.root));
        break;
    case ListWrite::Failed:
        printLine(stdout, QStringLiteral("list not written: can not write ") + shown(file));
        break;
    }
}

} // namespace

StepResult deployPlan(DeployState &state)
{
    Progress &progress = state.progress;
    const DeploymentPlan &plan = state.plan;
    // A file already there is taken as it is, unless the last deployment
    // placed it, it is unchanged since and its source changed: a build
    // script's second run after one that failed half-way finds the files
    // that run placed, and one after a rebuild replaces what changed.
    state.report = copyPlan(plan, state.root, QString(), state.options.dryRun,
                            [&](int done, int total) {
                                progress.show(QStringLiteral("copying ") + QString::number(done)
                                              + QLatin1Char('/') + QString::number(total));
                            },
                            false, state.placedBefore);
    progress.clear();
    // Fields that are not the program's Qt leave the folder without it. A
    // program run from the last deployment's folder takes the plugins its
    // qt.conf names: that is the deployment's, not its Qt's.
    state.report.failures += qtFieldsNotLoadedLines(
        modulePaths(plan.modules), plan.folders,
        state.fromPreviousDeployment ? QString() : QFileInfo(plan.executable).absolutePath());
    for (const QString &line : state.report.planned)
        printLine(stdout, QStringLiteral("would copy ") + line);
    for (const QString &line : state.report.failures)
        failureLine(line);
    for (const QString &line : state.report.notes)
        printLine(stdout, line);
    writeList(state);
    return std::nullopt;
}
