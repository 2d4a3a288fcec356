// Copy: deploy the executable and every checked module into the destination.

#include "copywebengine.h"
#include "deploy.h"
#include "deploybatch.h"
#include "mytreewidgetitem.h"
#include "qmlmodules.h"
#include "mywidget.h"
#include "ui_form.h"

#include <QDir>
#include <QFileInfo>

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

    QDir rootDir(root);
    if (!rootDir.exists())
        rootDir.mkpath(QStringLiteral("."));
    DeployBatch batch(root, executable);
    batch.addExecutable();

    // QML modules go whole into <root>/qml, each once.
    const QtFolders folders = qtFolders();
    QmlDeployment qml(folders, root, QmlDeployment::Copy, &batch);

    // Counts are read anew at every step.
    QStringList allModules, checkedModules;
    for (int i = 0; i < ui->treeWidget->topLevelItemCount(); ++i) {
        QTreeWidgetItem *group = ui->treeWidget->topLevelItem(i);
        for (int j = 0; j < group->childCount(); ++j) {
            QTreeWidgetItem *row = group->child(j);
            allModules << row->text(0);
            if (row->checkState(0) != Qt::Checked)
                continue;
            const QString path = row->text(0);
            checkedModules << path;
            if (itemQml && group == itemQml) {
                if (!qml.deploy(path, nullptr))
                    logMessage(tr("Can not copy file: ") + QDir::toNativeSeparators(path) + tr(" to ")
                               + QDir::toNativeSeparators(typedRoot));
                continue;
            }
            const QString plugins = group == itemPlugins ? folders.plugins : QString();
            const DeployBatch::Added added = batch.addModule(path, plugins);
            if (added == DeployBatch::Added::AlreadyThere || added == DeployBatch::Added::Failed)
                logMessage(tr("Can not copy file: ") + QDir::toNativeSeparators(path) + tr(" to ")
                           + QDir::toNativeSeparators(typedRoot));
        }
    }

    // Qt WebEngine whole: its helper, resources and locales.
    for (const QString &line : copyWebEngine(batch, checkedModules, allModules, executable,
                                             folders.bin, root))
        logMessage(line);

    // The fix-ups and final names; only links not followed, failures and
    // changes to the user's own executable are reported.
    batch.finish();
    for (const QString &line : qml.notes())
        logMessage(line);
    for (const QString &line : batch.failures())
        logMessage(line);
    for (const QString &line : batch.notes())
        logMessage(line);
}
