// A Qt GUI program as small as one gets, built with Qt 5 and with Qt 6: it
// loads its platform plugin, prints "gui" and exits 0; with GUI_APP_STAY set
// it runs on until it is asked to end.
#include <QGuiApplication>

#include <cstdio>

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    std::puts("gui");
    std::fflush(stdout);
    return qEnvironmentVariableIsSet("GUI_APP_STAY") ? app.exec() : 0;
}
