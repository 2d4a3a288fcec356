// The window: construction, the message list, the settings and the pickers.

#include "mywidget.h"
#include "ui_form.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QSettings>

MyWidget::MyWidget(QWidget *parent)
    : QWidget(parent),
      itemBin(nullptr),
      itemPlugins(nullptr),
      itemQml(nullptr),
      itemSystem(nullptr),
      itemOther(nullptr),
      ui(new Ui::Form),
      process(nullptr),
      processRunning(false),
      checkProcess(nullptr)
{
    ui->setupUi(this);

    // Only the upper pane (tree and buttons) takes up extra height.
    ui->splitter->setStretchFactor(0, 1);
    ui->splitter->setStretchFactor(1, 0);
    ui->splitter->setSizes(QList<int>() << 20 << 50);

    process = new QProcess(this);
    connect(process, SIGNAL(error(QProcess::ProcessError)),
            this, SLOT(processError(QProcess::ProcessError)));
    connect(process, SIGNAL(started()), this, SLOT(processStarted()));
    connect(process, SIGNAL(finished(int, QProcess::ExitStatus)),
            this, SLOT(processFinished(int, QProcess::ExitStatus)));
    connect(ui->toolButtonAim, SIGNAL(leftMouseRelease(QPoint)),
            this, SLOT(on_AimRelease(QPoint)));

    checkProcess = new QProcess(this);
    connect(checkProcess, &QProcess::readyReadStandardOutput, this,
            [this] { takeCheckOutput(QProcess::StandardOutput); });
    connect(checkProcess, &QProcess::readyReadStandardError, this,
            [this] { takeCheckOutput(QProcess::StandardError); });
    connect(checkProcess, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), this,
            [this] { checkFinished(); });
    connect(checkProcess, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart) {
            logMessage(tr("Can not start ") + QDir::toNativeSeparators(checkTool) + tr(": ")
                       + checkProcess->errorString());
            updateCheckButton();
        }
    });
    checkTool = checkToolPath();
    connect(ui->lineEditTo, &QLineEdit::textChanged, this, [this] { updateCheckButton(); });
    connect(ui->lineEditName, &QLineEdit::textChanged, this, [this] { updateCheckButton(); });

    loadSettings();
    updateCheckButton();
}

MyWidget::~MyWidget()
{
    // The process object outlives the form: when a target still runs, its
    // destructor kills it and reports the end. Nobody may listen by then.
    process->disconnect(this);
    checkProcess->disconnect(this);
    endCheck();
    delete ui;
}

void MyWidget::closeEvent(QCloseEvent *)
{
    // Ask a running target to end; the window does not wait for it. A
    // running check ends with its program.
    process->terminate();
    endCheck();
}

void MyWidget::logMessage(const QString &text)
{
    appendMessage(text);
    ui->listWidget->scrollToBottom();
}

// A line wider than the list wraps (the list's word wrap); its tooltip holds
// it whole as well.
void MyWidget::appendMessage(const QString &text)
{
    auto *item = new QListWidgetItem(text);
    item->setToolTip(text);
    ui->listWidget->insertItem(ui->listWidget->count(), item);
}

// ---------------------------------------------------------------- settings

// The settings file's name, or none when "settings.ini" is there but is no
// regular file: opening a FIFO blocks until someone writes to it, a device
// may never end, and neither is the program's to replace. Settings without
// a file read nothing and write nothing.
static QString settingsFileName(const QString &name)
{
    const QFileInfo info(name);
    return info.isFile() || (!info.exists() && !info.isSymLink()) ? name : QString();
}

void MyWidget::loadSettings()
{
    QSettings settings(settingsFileName(tr("settings.ini")), QSettings::IniFormat);
    settings.beginGroup(tr("Paths"));

    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() == 5) {
        const QString buildDir = arguments.at(1);
        QString configuration = arguments.at(2);
        if (configuration == QString::fromUtf8("Отладка"))
            configuration = tr("debug");
        if (configuration == QString::fromUtf8("Выпуск"))
            configuration = tr("release");
#ifdef Q_OS_WIN
        ui->lineEditName->setText(buildDir + tr("\\") + configuration + tr("\\") + arguments.at(3)
                                  + tr(".exe"));
#else
        ui->lineEditName->setText(buildDir + tr("/") + configuration + tr("/") + arguments.at(3));
#endif
        ui->lineEditBin->setText(arguments.at(4));
        QDir qtDir(arguments.at(4));
        qtDir.cdUp();
        ui->lineEditPlugins->setText(QDir::toNativeSeparators(qtDir.absolutePath() + tr("/plugins")));
        process->setWorkingDirectory(buildDir);
    } else {
        const QFile name(settings.value(tr("name")).toString());
        ui->lineEditName->setText(QDir::toNativeSeparators(name.fileName()));
        ui->lineEditBin->setText(settings.value(tr("bin")).toString());
        ui->lineEditPlugins->setText(settings.value(tr("plugins")).toString());
        // An empty name gives an empty working directory.
        process->setWorkingDirectory(QFileInfo(name).absolutePath());
    }
    ui->lineEditTo->setText(settings.value(tr("to")).toString());
    settings.endGroup();

    settings.beginGroup(tr("Other"));
    ui->checkBoxAddBin->setCheckState(
        Qt::CheckState(settings.value(tr("addBinToEnvironment")).toInt()));
    settings.endGroup();
}

void MyWidget::hideEvent(QHideEvent *event)
{
    QSettings settings(settingsFileName(tr("settings.ini")), QSettings::IniFormat);
    settings.beginGroup(tr("Paths"));
    settings.setValue(tr("bin"), ui->lineEditBin->text());
    settings.setValue(tr("plugins"), ui->lineEditPlugins->text());
    settings.setValue(tr("name"), ui->lineEditName->text());
    settings.setValue(tr("to"), ui->lineEditTo->text());
    settings.endGroup();
    settings.beginGroup(tr("Other"));
    settings.setValue(tr("addBinToEnvironment"), int(ui->checkBoxAddBin->checkState()));
    settings.endGroup();
    QWidget::hideEvent(event);
}

// ----------------------------------------------------------------- pickers

void MyWidget::on_toolButtonBin_clicked()
{
    const QString dir = QFileDialog::getExistingDirectory(this, tr("Select directory"),
                                                          ui->lineEditBin->text(),
                                                          QFileDialog::ShowDirsOnly);
    if (!dir.isEmpty())
        ui->lineEditBin->setText(QDir::toNativeSeparators(dir));
}

void MyWidget::on_toolButtonPlugins_clicked()
{
    const QString dir = QFileDialog::getExistingDirectory(this, tr("Select directory"),
                                                          ui->lineEditPlugins->text(),
                                                          QFileDialog::ShowDirsOnly);
    if (!dir.isEmpty())
        ui->lineEditPlugins->setText(QDir::toNativeSeparators(dir));
}

void MyWidget::on_toolButtonTo_clicked()
{
    // Starts from the executable, not from the destination text.
    const QString dir = QFileDialog::getExistingDirectory(this, tr("Select directory"),
                                                          ui->lineEditName->text(),
                                                          QFileDialog::ShowDirsOnly);
    if (!dir.isEmpty())
        ui->lineEditTo->setText(QDir::toNativeSeparators(dir));
}

void MyWidget::on_toolButtonName_clicked()
{
#ifdef Q_OS_WIN
    const QString filter = tr("Executable(*.exe)");
#else
    const QString filter = tr("Executable(*)");
#endif
    const QString file = QFileDialog::getOpenFileName(this, tr("Select file"),
                                                      ui->lineEditName->text(), filter);
    if (!file.isEmpty())
        ui->lineEditName->setText(QDir::toNativeSeparators(file));
}
