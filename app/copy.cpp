// Copy: the plan of the checked rows (plan/plan.h), copied into the
// destination, its module list written beside it (plan/planlist.h), and one
// line that says what was done.

#include "deploy.h"
#include "deployrun.h"
#include "mytreewidgetitem.h"
#include "mywidget.h"
#include "nativestring.h"
#include "plan.h"
#include "planlist.h"
#include "ui_form.h"

#include <QDir>
#include <QFileInfo>

namespace {

QString megabytes(qint64 bytes)
{
    return QString::number(double(bytes) / (1024.0 * 1024.0), 'f', 1);
}

} // namespace

void MyWidget::on_pushButtonCopy_clicked()
{
    const QString executable = ui->lineEditName->text();
    // The lines name the root as typed; the work takes it absolute and clean,
    // as it takes the bin and plugins folders.
    const QString typedRoot = resolveDestination(ui->lineEditTo->text(), executable);
    const QString root = absoluteFolder(typedRoot);
    // An empty root would put the modules at the top of the file system and
    // the plugins below the current folder.
    if (root.isEmpty()) {
        logMessage(tr("Destination is empty: nothing copied"));
        return;
    }

    // The rows as they read now, each in the group it is shown in. The one
    // process the window lists is the run: its executable first.
    PlanInput input;
    WatchedRun::Image image;
    image.executable = toNative(executable);
    image.modules.push_back(image.executable);
    for (int i = 0; i < ui->treeWidget->topLevelItemCount(); ++i) {
        const QTreeWidgetItem *item = ui->treeWidget->topLevelItem(i);
        const ModuleGroup group = item == itemPlugins ? Plugins
            : itemQml && item == itemQml             ? Qml
            : item == itemBin                        ? Bin
            : item == itemSystem                     ? System
                                                     : Other;
        for (int j = 0; j < item->childCount(); ++j) {
            const QTreeWidgetItem *row = item->child(j);
            const QString path = row->text(0);
            input.modules.append({path, group, row->checkState(0) == Qt::Checked});
            input.mapped << path;
            image.modules.push_back(toNative(path));
        }
    }
    input.folders = qtFolders();
    input.systemRoot = systemRoot;
    input.root = root;
    input.programs = planPrograms({image}, executable, false, input.folders, systemRoot);
    const DeploymentPlan plan = makePlan(input);
    // The lines go in without a scroll each (the list lays all its lines
    // out again at every scroll), and the list scrolls to the last once.
    for (const QString &line : plan.notes)
        appendMessage(line);
    for (const QString &line : plan.failures)
        appendMessage(line);

    // What earlier deployments placed, from the list beside the folder:
    // kept in the list for vantrell-deploy, which replaces those files when
    // their sources change; Copy itself never overwrites.
    const QString besideList = listBesideRoot(root);
    const DeployReport report = copyPlan(
        plan, root, typedRoot, false, CopyProgress(), true,
        besideList.isEmpty() ? PlacedFiles() : placedFromList(besideList, root));
    for (const QString &line : report.failures)
        appendMessage(line);
    for (const QString &line : report.notes)
        appendMessage(line);
    if (report.noRoot) {
        ui->listWidget->scrollToBottom();
        return;
    }

    // The list, for vantrell-deploy --verify-only --expect. The window sees
    // one moment of the run: the files read over a whole run are not in it.
    QString listFile;
    switch (writeListBesideRoot(planListJson(plan, root, false, report.targets,
                                             report.placedFiles),
                                root, listFile)) {
    case ListWrite::Written:
        appendMessage(tr("Module list written to ") + QDir::toNativeSeparators(listFile));
        break;
    case ListWrite::NoPlace:
        appendMessage(tr("Can not write the module list beside ") + QDir::toNativeSeparators(typedRoot)
                      + tr(": it is the top of the file system"));
        break;
    case ListWrite::NotAList:
        appendMessage(tr("Can not write the module list to ") + QDir::toNativeSeparators(listFile)
                      + tr(": the file there is not a module list of ")
                      + QDir::toNativeSeparators(typedRoot));
        break;
    case ListWrite::Failed:
        appendMessage(tr("Can not write the module list to ") + QDir::toNativeSeparators(listFile));
        break;
    }
    if (report.differing)
        appendMessage(tr("Not overwritten: ") + QString::number(report.differing) + tr(" files in ")
                      + QDir::toNativeSeparators(typedRoot) + tr(" differ from their sources"));
    appendMessage(tr("Copied ") + QString::number(report.copied) + tr(" files (")
                  + megabytes(report.bytes) + tr(" MB) into ") + QDir::toNativeSeparators(typedRoot)
                  + tr(": ") + QString::number(report.alreadyThere) + tr(" already there, ")
                  + QString::number(report.failed) + tr(" failed"));
    ui->listWidget->scrollToBottom();
    updateCheckButton();
}
