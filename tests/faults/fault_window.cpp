// The real window, driven line by line from standard input, so that a test
// can run it as another user, under a file size limit, or pause it between
// two presses. Runs on the offscreen platform.
//
// Commands (one per line, UTF-8):
//   set name|bin|plugins|to TEXT   fill a field (TEXT may hold blanks, quotes)
//   update | copy | run            press the button
//   checkall                       check the four groups (so every row)
//   addrow GROUP PATH              a checked row, made the way Update makes it
//   close                          close the window as the user does
//   fields                         print the fields ("field KEY TEXT")
//   quit
// After each command it prints the new message lines ("msg TEXT"), for
// update also the rows ("row GROUP STATE PATH"), then "end".
// FAULT_FSIZE=N sets a file size limit of N bytes (SIGXFSZ ignored).

#include "probe.h"

#include <QApplication>
#include <QTextStream>

#include <csignal>
#include <cstdlib>
#include <iostream>
#include <string>

#include <sys/resource.h>

int main(int argc, char **argv)
{
    if (const char *limit = std::getenv("FAULT_FSIZE")) {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlim_t bytes = std::strtoull(limit, nullptr, 10);
        const rlimit rl{bytes, bytes};
        if (setrlimit(RLIMIT_FSIZE, &rl) != 0)
            return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    MyWidget window;
    Ui::Form *ui = MyWidgetProbe::ui(window);
    window.show();

    QTextStream out(stdout);
    out.setCodec("UTF-8");
    int shown = 0;
    std::string raw;
    while (std::getline(std::cin, raw)) {
        const QString line = QString::fromUtf8(raw.c_str(), int(raw.size()));
        const QString command = line.section(' ', 0, 0);
        const QString rest = line.section(' ', 1);
        if (command == "quit")
            break;
        if (command == "set") {
            const QString field = rest.section(' ', 0, 0);
            const QString text = rest.section(' ', 1);
            if (field == "name")
                ui->lineEditName->setText(text);
            else if (field == "bin")
                ui->lineEditBin->setText(text);
            else if (field == "plugins")
                ui->lineEditPlugins->setText(text);
            else if (field == "to")
                ui->lineEditTo->setText(text);
        } else if (command == "update") {
            ui->pushButtonUpdate->click();
        } else if (command == "copy") {
            ui->pushButtonCopy->click();
        } else if (command == "run") {
            ui->pushButtonRun->click();
            MyWidgetProbe::process(window)->waitForStarted(10000);
        } else if (command == "addrow") {
            if (ui->treeWidget->topLevelItemCount() == 0) {
                MyTreeWidgetItem *groups[4];
                for (int g = 0; g < 4; ++g) {
                    groups[g] = new MyTreeWidgetItem(ui->treeWidget);
                    groups[g]->setFlags(groups[g]->flags() | Qt::ItemIsUserCheckable);
                    groups[g]->setData(0, Qt::DisplayRole, QString::number(g));
                    groups[g]->setData(0, Qt::CheckStateRole, int(Qt::Unchecked));
                }
                MyWidgetProbe::setGroupItems(window, groups[0], groups[1], groups[2], groups[3]);
            }
            auto *row = new MyTreeWidgetItem;
            row->setFlags(row->flags() | Qt::ItemIsUserCheckable);
            row->setData(0, Qt::DisplayRole, rest.section(' ', 1));
            ui->treeWidget->topLevelItem(rest.section(' ', 0, 0).toInt())->addChild(row);
            row->setData(0, Qt::CheckStateRole, int(Qt::Checked));
        } else if (command == "close") {
            window.close();
        } else if (command == "checkall") {
            for (int i = 0; i < ui->treeWidget->topLevelItemCount(); ++i)
                ui->treeWidget->topLevelItem(i)->setCheckState(0, Qt::Checked);
        }
        QCoreApplication::processEvents();
        for (; shown < ui->listWidget->count(); ++shown)
            out << "msg " << ui->listWidget->item(shown)->text() << '\n';
        if (command == "fields") {
            out << "field name " << ui->lineEditName->text() << '\n'
                << "field bin " << ui->lineEditBin->text() << '\n'
                << "field plugins " << ui->lineEditPlugins->text() << '\n'
                << "field to " << ui->lineEditTo->text() << '\n'
                << "field check " << int(ui->checkBoxAddBin->checkState()) << '\n'
                << "field visible " << int(window.isVisible()) << '\n';
        }
        if (command == "update") {
            for (int i = 0; i < ui->treeWidget->topLevelItemCount(); ++i) {
                QTreeWidgetItem *group = ui->treeWidget->topLevelItem(i);
                for (int j = 0; j < group->childCount(); ++j)
                    out << "row " << i << ' ' << int(group->child(j)->checkState(0)) << ' '
                        << group->child(j)->text(0) << '\n';
            }
        }
        out << "end\n";
        out.flush();
    }
    return 0;
}
