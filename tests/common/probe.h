#pragma once

// Lets the tests reach the window's private parts.

#include "mytreewidgetitem.h"
#include "mywidget.h"
#include "ui_form.h"

struct MyWidgetProbe
{
    static Ui::Form *ui(MyWidget &w) { return w.ui; }
    static QProcess *process(MyWidget &w) { return w.process; }
    static bool processRunning(MyWidget &w) { return w.processRunning; }
    static QString systemRoot(MyWidget &w) { return w.systemRoot; }
    static MyTreeWidgetItem *itemPlugins(MyWidget &w) { return w.itemPlugins; }
    static void logMessage(MyWidget &w, const QString &text) { w.logMessage(text); }
    static void appendMessage(MyWidget &w, const QString &text) { w.appendMessage(text); }
    // For tests that build the module tree themselves.
    static void setGroupItems(MyWidget &w, MyTreeWidgetItem *bin, MyTreeWidgetItem *plugins,
                              MyTreeWidgetItem *system, MyTreeWidgetItem *other)
    {
        w.itemBin = bin;
        w.itemPlugins = plugins;
        w.itemSystem = system;
        w.itemOther = other;
    }
    static void setQmlItem(MyWidget &w, MyTreeWidgetItem *qml) { w.itemQml = qml; }
    // The vantrell-deploy Check runs: the build's, wherever the test runs.
    static void setCheckTool(MyWidget &w, const QString &tool) { w.checkTool = tool; }
    static QProcess *checkProcess(MyWidget &w) { return w.checkProcess; }
};
