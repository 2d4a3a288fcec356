/*
 * Runs one window; app is declared first because widgets need it.
 */
#include "endsignals.h"
#include "mywidget.h"

#include <QApplication>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    MyWidget window;
    closeOnEndRequests(&window);
    window.show();
    return app.exec();
}
