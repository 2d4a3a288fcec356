#pragma once

// Small helpers shared by the window tests.

#include "ui_form.h"

#include <QFile>
#include <QStringList>
#include <QTest>

#include <algorithm>

// Writes an executable shell script and returns its path.
inline QString writeScript(const QString &path, const QByteArray &body)
{
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write("#!/bin/sh\n" + body);
    f.close();
    f.setPermissions(f.permissions() | QFileDevice::ExeOwner);
    return path;
}

// The lines of the message list, first to last.
inline QStringList messageLines(Ui::Form *ui)
{
    QStringList all;
    for (int i = 0; i < ui->listWidget->count(); ++i)
        all << ui->listWidget->item(i)->text();
    return all;
}

// Copy wrote only where its module list went and its closing line, with
// nothing failed (besides the lines of the plugins it added by module).
inline bool onlyCopyListAndClosingLine(QStringList lines)
{
    lines.erase(std::remove_if(lines.begin(), lines.end(),
                               [](const QString &l) {
                                   return l.startsWith(QLatin1String("plugins by module: "))
                                       && l.endsWith(QLatin1String(" added beside the run's"));
                               }),
                lines.end());
    return lines.size() == 2 && lines.first().startsWith(QLatin1String("Module list written to "))
        && lines.last().startsWith(QLatin1String("Copied "))
        && lines.last().endsWith(QLatin1String(" 0 failed"));
}

// The texts of a group's rows in the module tree, first to last.
inline QStringList rows(QTreeWidgetItem *group)
{
    QStringList paths;
    for (int i = 0; i < group->childCount(); ++i)
        paths << group->child(i)->text(0);
    return paths;
}

// Types the program, the Qt folders and the destination into the window's
// empty fields, as a user does, and checks the box that puts the Qt folder
// on the started program's PATH.
inline void typeFields(Ui::Form *ui, const QString &name, const QString &bin, const QString &plugins,
                       const QString &to)
{
    QTest::keyClicks(ui->lineEditName, name);
    QTest::keyClicks(ui->lineEditBin, bin);
    QTest::keyClicks(ui->lineEditPlugins, plugins);
    QTest::keyClicks(ui->lineEditTo, to);
    ui->checkBoxAddBin->setCheckState(Qt::Checked);
}
