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
    const QString root = resolveDestination(ui->lineEditTo->text(), executable);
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
    QmlDeployment qml(qmlFolderFor(ui->lineEditPlugins->text()), root, QmlDeployment::Copy, &batch);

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
                               + QDir::toNativeSeparators(root));
                continue;
            }
            const QString plugins = group == itemPlugins ? ui->lineEditPlugins->text() : QString();
            const DeployBatch::Added added = batch.addModule(path, plugins);
            if (added == DeployBatch::Added::AlreadyThere || added == DeployBatch::Added::Failed)
                logMessage(tr("Can not copy file: ") + QDir::toNativeSeparators(path) + tr(" to ")
                           + QDir::toNativeSeparators(root));
        }
    }

    // Qt WebEngine whole: its helper, resources and locales.
    for (const QString &line : copyWebEngine(batch, checkedModules, allModules, executable,
                                             ui->lineEditBin->text(), root))
        logMessage(line);

    // The fix-ups and final names; only failures and changes to the
    // user's own executable are reported.
    batch.finish();
    for (const QString &line : batch.failures())
        logMessage(line);
    for (const QString &line : batch.notes())
        logMessage(line);
}
