// Check: the folder Copy writes proven as vantrell-deploy --verify-only
// proves it (check/verify.h), with the module list Copy wrote beside it as
// what the program must load. vantrell-deploy runs it as a process of its
// own, so that the window stays responsive while the program runs; its
// lines go into the message list as they come. Nothing is written.

#include "deploy.h"
#include "mywidget.h"
#include "planlist.h"
#include "qtfolders.h"
#include "ui_form.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace {

// The tool's name in front of its failure lines: the message list shows
// the check's words.
const QString kToolPrefix = QStringLiteral("vantrell-deploy: ");

// Its file name, with the system's suffix for programs.
QString toolFileName()
{
    return QStringLiteral("vantrell-deploy" VANTRELL_EXECUTABLE_SUFFIX);
}

} // namespace

QString MyWidget::checkToolPath()
{
    const QString here = QCoreApplication::applicationDirPath();
    for (const QString &candidate : {here + QLatin1Char('/') + toolFileName(),
                                     here + QStringLiteral("/../cli/") + toolFileName()})
        if (QFileInfo(candidate).isFile())
            return QDir::cleanPath(candidate);
    return here + QLatin1Char('/') + toolFileName();
}

QString MyWidget::destinationRoot(QString *typed) const
{
    // No program, nothing deployed to check.
    if (QFileInfo(ui->lineEditName->text()).fileName().isEmpty())
        return {};
    const QString typedRoot = resolveDestination(ui->lineEditTo->text(), ui->lineEditName->text());
    if (typed)
        *typed = typedRoot;
    return absoluteFolder(typedRoot);
}

void MyWidget::updateCheckButton()
{
    const QString root = destinationRoot();
    ui->pushButtonCheck->setEnabled(checkProcess->state() == QProcess::NotRunning && !root.isEmpty()
                                    && QFileInfo(root).isDir());
}

void MyWidget::on_pushButtonCheck_clicked()
{
    QString typedRoot;
    const QString root = destinationRoot(&typedRoot);
    if (root.isEmpty() || !QFileInfo(root).isDir() || checkProcess->state() != QProcess::NotRunning)
        return;
    const QtFolders folders = qtFolders();
    const QString program =
        QDir(root).filePath(QFileInfo(QDir::fromNativeSeparators(ui->lineEditName->text())).fileName());
    QStringList arguments{QStringLiteral("--verify-only"), QStringLiteral("--bin"), folders.bin,
                          QStringLiteral("--plugins"), folders.plugins};
    // The list Copy wrote beside the folder: what the program must load.
    const QString list = listBesideRoot(root);
    if (!list.isEmpty() && isListOf(list, root))
        arguments << QStringLiteral("--expect") << list;
    arguments << QStringLiteral("--") << program;
    ui->pushButtonCheck->setEnabled(false);
    logMessage(tr("Checking ") + QDir::toNativeSeparators(typedRoot));
    checkProcess->setProcessChannelMode(QProcess::SeparateChannels);
    checkProcess->start(checkTool, arguments);
}

void MyWidget::takeCheckOutput(QProcess::ProcessChannel channel)
{
    checkProcess->setReadChannel(channel);
    while (checkProcess->canReadLine()) {
        QString line = QString::fromLocal8Bit(checkProcess->readLine()).trimmed();
        if (line.startsWith(kToolPrefix))
            line = line.mid(kToolPrefix.size());
        if (!line.isEmpty())
            logMessage(line);
    }
}

void MyWidget::checkFinished()
{
    // What is left without a line end.
    for (QProcess::ProcessChannel channel : {QProcess::StandardOutput, QProcess::StandardError}) {
        checkProcess->setReadChannel(channel);
        const QString rest = QString::fromLocal8Bit(checkProcess->readAll()).trimmed();
        for (QString line : rest.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            line = line.trimmed();
            if (line.startsWith(kToolPrefix))
                line = line.mid(kToolPrefix.size());
            logMessage(line);
        }
    }
    updateCheckButton();
}

void MyWidget::endCheck()
{
    if (checkProcess->state() == QProcess::NotRunning)
        return;
    // Asked to end, vantrell-deploy ends the program it checks and removes
    // its scratch files.
    checkProcess->terminate();
    if (!checkProcess->waitForFinished(10000)) {
        checkProcess->kill();
        checkProcess->waitForFinished(10000);
    }
}
