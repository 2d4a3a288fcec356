// Starting the target, its reports, and the window picker.

#include "mywidget.h"
#include "nativestring.h"
#include "ui_form.h"

#include <QFileInfo>
#include <QProcessEnvironment>

void MyWidget::takeSystemRoot(const QProcessEnvironment &environment)
{
#ifdef Q_OS_WIN
    systemRoot = environment.value(tr("SYSTEMROOT"));
#else
    // Without SYSTEMROOT the system's libraries are those beside the C library.
    systemRoot = environment.contains(tr("SYSTEMROOT")) ? environment.value(tr("SYSTEMROOT"))
                                                        : fromNative(systemLibraryDirectory());
#endif
}

void MyWidget::on_pushButtonRun_clicked()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    takeSystemRoot(environment);

#ifdef Q_OS_WIN
    if (ui->checkBoxAddBin->checkState() == Qt::Checked)
        environment.insert(tr("PATH"),
                           environment.value(tr("PATH")) + tr(";") + ui->lineEditBin->text());
#else
    if (ui->checkBoxAddBin->checkState() == Qt::Checked) {
        // The Qt library folder goes last on the library search path. An empty
        // element would mean the current directory, so none is ever left.
        const QString name = tr("LD_LIBRARY_PATH");
        QStringList folders = environment.value(name).split(tr(":"), Qt::SkipEmptyParts);
        if (!ui->lineEditBin->text().isEmpty())
            folders << ui->lineEditBin->text();
        if (folders.isEmpty())
            environment.remove(name);
        else
            environment.insert(name, folders.join(tr(":")));
    }
#endif
    process->setEnvironment(environment.toStringList());

    // One program, no arguments: the whole field is the path, blanks and
    // quotes included. A target that still runs is not started twice.
    if (process->state() == QProcess::NotRunning) {
        process->setProgram(ui->lineEditName->text());
        process->setArguments(QStringList());
    }
    // The folder fixed at start-up, or else the target's own: never this
    // program's, where Windows would find this program's Qt DLLs before the
    // target's. The start takes the folder at once; none stays fixed.
    const QString fixedFolder = process->workingDirectory();
    if (fixedFolder.isEmpty() && !ui->lineEditName->text().isEmpty())
        process->setWorkingDirectory(QFileInfo(ui->lineEditName->text()).absolutePath());
    process->start();
    process->setWorkingDirectory(fixedFolder);
}

void MyWidget::processError(QProcess::ProcessError)
{
    logMessage(process->errorString());
}

void MyWidget::processStarted()
{
    processRunning = true;
    logMessage(tr("Process started"));
}

void MyWidget::processFinished(int, QProcess::ExitStatus)
{
    processRunning = false;
    logMessage(tr("Process finished"));
}

void MyWidget::on_toolButtonAim_pressed()
{
    setCursor(Qt::CrossCursor);
}

void MyWidget::on_AimRelease(QPoint pos)
{
    // pos is the release point in Qt's device-independent pixels; on a
    // scaled screen the window system counts in its own, larger ones. So the
    // point is asked of the window system itself, in the pixels it looks
    // windows up in. When it cannot tell, there is nothing to look up.
    Q_UNUSED(pos);
    int x = 0, y = 0;
    NativeString path;
    if (pointerPosition(x, y) && windowProcessPath(x, y, path))
        ui->lineEditName->setText(fromNative(path));
    setCursor(Qt::ArrowCursor);
}
