// Copy: deploy the executable and every checked module into the destination.

#include "deploy.h"
#include "mytreewidgetitem.h"
#include "qmlmodules.h"
#include "mywidget.h"
#include "ui_form.h"

#include <QDir>
#include <QFileInfo>

void MyWidget::on_pushButtonCopy_clicked()
{
    const QString executable = ui->lineEditName->text();
    const QString folder = executableFolder(executable);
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
    QStringList written;
    QString copiedExecutable;
    if (!(QDir(root) == QDir(folder))) {
        const QString target = root + QDir::separator() + QFileInfo(executable).fileName();
        if (copyFile(executable, target)) {
            copiedExecutable = target;
            written << target;
        }
    }

    // QML modules go whole into <root>/qml, each once.
    QmlDeployment qml(qmlFolderFor(ui->lineEditPlugins->text()), root);

    // Counts are read anew at every step.
    for (int i = 0; i < ui->treeWidget->topLevelItemCount(); ++i) {
        QTreeWidgetItem *group = ui->treeWidget->topLevelItem(i);
        for (int j = 0; j < group->childCount(); ++j) {
            QTreeWidgetItem *row = group->child(j);
            if (row->checkState(0) != Qt::Checked)
                continue;
            const QString path = row->text(0);
            if (itemQml && group == itemQml) {
                if (!qml.deploy(path, &written))
                    logMessage(tr("Can not copy file: ") + path + tr(" to ") + root);
                continue;
            }
            const QString plugins = group == itemPlugins ? ui->lineEditPlugins->text() : QString();
            QString target;
            if (copyModule(path, root, plugins, &target))
                written << target;
            else
                logMessage(tr("Can not copy file: ") + QDir::toNativeSeparators(path) + tr(" to ")
                           + QDir::toNativeSeparators(root));
        }
    }

    // What the platform needs for the folder to run by itself; only failures
    // are reported.
    for (const QString &line : fixUpDeployment(root, written, copiedExecutable))
        logMessage(line);
}
