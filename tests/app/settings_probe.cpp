// Starts the window the way the program does (same argument list, same
// current directory), prints what the settings and arguments put into it,
// and, when PROBE_CLOSE is set, closes it as a user would.

#include "probe.h"

#include <QApplication>
#include <QTextStream>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    MyWidget w;
    Ui::Form *ui = MyWidgetProbe::ui(w);
    QTextStream out(stdout);
    out.setCodec("UTF-8");
    out << "name=" << ui->lineEditName->text() << '\n'
        << "bin=" << ui->lineEditBin->text() << '\n'
        << "plugins=" << ui->lineEditPlugins->text() << '\n'
        << "to=" << ui->lineEditTo->text() << '\n'
        << "check=" << int(ui->checkBoxAddBin->checkState()) << '\n'
        << "workdir=" << MyWidgetProbe::process(w)->workingDirectory() << '\n';
    out.flush();
    if (qEnvironmentVariableIsSet("PROBE_CLOSE")) {
        w.show();
        w.close();
    }
    return 0;
}
