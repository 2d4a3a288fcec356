#pragma once

#include <QPoint>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QWidget>

#include "classification.h"
#include "qtfolders.h"

class MyTreeWidgetItem;
class QCloseEvent;
class QHideEvent;

namespace Ui {
class Form;
}

// The one window of the program and the holder of all its state.
class MyWidget : public QWidget
{
    Q_OBJECT
public:
    explicit MyWidget(QWidget *parent = nullptr);
    ~MyWidget() override;

protected:
    void hideEvent(QHideEvent *event) override;

private slots:
    void on_pushButtonRun_clicked();
    void on_pushButtonUpdate_clicked();
    void on_pushButtonCopy_clicked();
    void on_pushButtonCheck_clicked();
    void closeEvent(QCloseEvent *event) override;
    void processError(QProcess::ProcessError error);
    void processStarted();
    void processFinished(int exitCode, QProcess::ExitStatus exitStatus);
    void on_toolButtonBin_clicked();
    void on_toolButtonPlugins_clicked();
    void on_toolButtonName_clicked();
    void on_toolButtonAim_pressed();
    void on_AimRelease(QPoint pos);
    void on_toolButtonTo_clicked();

private:
    // Message list: logMessage scrolls to the new line, appendMessage not.
    void logMessage(const QString &text);
    void appendMessage(const QString &text);

    void loadSettings();
    // Sets systemRoot from the environment given (Vantrell's own).
    void takeSystemRoot(const QProcessEnvironment &environment);
    // The Qt installation's folders from the bin and plugins fields, taken
    // once per Update or Copy.
    QtFolders qtFolders() const;
    MyTreeWidgetItem *addGroupItem(const QString &text);
    // Check is enabled while the destination exists and no check runs.
    void updateCheckButton();
    // A line the check wrote, into the message list.
    void takeCheckOutput(QProcess::ProcessChannel channel);
    void checkFinished();
    // Ends a running check (its program with it) and waits for it.
    void endCheck();
    // The destination root as Copy takes it from the fields; empty for none.
    QString destinationRoot(QString *typed = nullptr) const;
    // vantrell-deploy: beside this program, or in the build tree's cli folder.
    static QString checkToolPath();

    MyTreeWidgetItem *itemBin;
    MyTreeWidgetItem *itemPlugins;
    MyTreeWidgetItem *itemQml; // null while the tree shows no QML group
    MyTreeWidgetItem *itemSystem;
    MyTreeWidgetItem *itemOther;
    Ui::Form *ui;
    QString systemRoot;
    QProcess *process;
    bool processRunning;
    // The check of the destination: vantrell-deploy --verify-only, which
    // runs the program alone and watches it, as a process of its own so that
    // the window goes on.
    QProcess *checkProcess;
    QString checkTool;

    friend struct MyWidgetProbe; // tests reach the private parts through it
};
