// Update: settle the target process, list its modules, fill the module tree.

#include "mytreewidgetitem.h"
#include "loadedqt.h"
#include "mywidget.h"
#include "neededby.h"
#include "nativestring.h"
#include "ui_form.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>
#include <QVector>

void MyWidget::on_pushButtonUpdate_clicked()
{
    ui->treeWidget->clear();
    itemQml = nullptr;
    ui->treeWidget->setColumnCount(1);

    ModuleList modules;
    ProcessId pid = 0;
    QString foundName; // the executable's file name when found by it
    if (processRunning) {
        pid = ProcessId(process->processId());
    } else {
        const QFileInfo executable(ui->lineEditName->text());
        if (!executable.exists())
            appendMessage(tr("Executable file not exist"));
        const QString fileName = executable.fileName();
        pid = findProcessId(toNative(fileName));
        if (pid != 0) {
            foundName = fileName;
            // Run has not been asked: the system root is read here.
            takeSystemRoot(QProcessEnvironment::systemEnvironment());
        } else {
            appendMessage(tr("Process \"") + fileName + tr("\" not found in current processes"));
            on_pushButtonRun_clicked();
            if (!process->waitForStarted(30000))
                return; // the process object has reported why
            pid = ProcessId(process->processId());
            waitForProcessReady(pid, 5000);
            sleepMilliseconds(500);
        }
    }

    bool listed = listModules(pid, modules);
#ifndef Q_OS_WIN
    // The process found by name may have ended and its id gone to another
    // program before the listing: the executable, listed first, tells.
    if (listed && !foundName.isEmpty()
        && (modules.empty() || QFileInfo(fromNative(modules.front())).fileName() != foundName))
        listed = false;
#endif
    if (!listed) {
        appendMessage(tr("Can not find modules"));
        return;
    }
    appendMessage(tr("Found ") + QString::number(modules.size()) + tr(" modules"));

    // Each module by its folder and name, then the rules of the whole list.
    const QtFolders folders = qtFolders();
    QVector<ModuleChoice> choices;
    choices.reserve(int(modules.size()));
    bool anyQml = false;
    for (const NativeString &module : modules) {
        const QString path = fromNative(module);
        const ModuleGroup group = classifyModule(path, folders, systemRoot);
        anyQml = anyQml || group == Qml;
        // The process's executable is listed first; Copy deploys it.
        choices.append(ModuleChoice{path, group,
                                    group == Bin || group == Plugins || group == Qml
                                        || isCheckedByDefault(path),
                                    choices.isEmpty()});
    }
    applyNeededByRules(choices);
    // Fields that are not the program's Qt: the folder it loaded Qt from.
    const QString programFolder =
        choices.isEmpty() ? QString() : QFileInfo(choices.first().path).absolutePath();
    for (const QString &line : qtFieldsNotLoadedLines(choicePaths(choices), folders, programFolder))
        appendMessage(line);

    // The QML group is shown only for a program that loaded QML modules.
    itemBin = addGroupItem(tr("Bin"));
    itemPlugins = addGroupItem(tr("Plugins"));
    itemQml = anyQml ? addGroupItem(tr("QML")) : nullptr;
    itemSystem = addGroupItem(tr("System"));
    itemOther = addGroupItem(tr("Other"));
    MyTreeWidgetItem *const groups[] = {itemBin, itemPlugins, itemSystem, itemOther, itemQml};

    for (const ModuleChoice &choice : choices) {
        auto *row = new MyTreeWidgetItem;
        row->setFlags(row->flags() | Qt::ItemIsUserCheckable);
        row->setData(0, Qt::DisplayRole, choice.path);
        MyTreeWidgetItem *group = groups[choice.group];
        group->addChild(row);
        // Bin, Plugins and QML are checked whole below.
        if (choice.checked && choice.group != Bin && choice.group != Plugins
            && choice.group != Qml) {
            row->setData(0, Qt::CheckStateRole, int(Qt::Checked));
            group->setData(0, Qt::CheckStateRole, int(Qt::PartiallyChecked));
            ui->treeWidget->expandItem(group);
        } else {
            row->setData(0, Qt::CheckStateRole, int(Qt::Unchecked));
        }
    }

    itemBin->setData(0, Qt::CheckStateRole, int(Qt::Checked));
    itemPlugins->setData(0, Qt::CheckStateRole, int(Qt::Checked));
    ui->treeWidget->expandItem(itemBin);
    ui->treeWidget->expandItem(itemPlugins);
    if (itemQml) {
        itemQml->setData(0, Qt::CheckStateRole, int(Qt::Checked));
        ui->treeWidget->expandItem(itemQml);
    }
}

QtFolders MyWidget::qtFolders() const
{
    return QtFolders::fromFields(ui->lineEditBin->text(), ui->lineEditPlugins->text(),
                                 QDir::homePath());
}

MyTreeWidgetItem *MyWidget::addGroupItem(const QString &text)
{
    auto *item = new MyTreeWidgetItem(ui->treeWidget);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setData(0, Qt::DisplayRole, text);
    item->setData(0, Qt::CheckStateRole, int(Qt::Unchecked));
    return item;
}
