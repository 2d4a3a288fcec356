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
};
