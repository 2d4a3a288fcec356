#include "endsignals.h"
#include "localecodec.h"
#include "mywidget.h"

#include <QApplication>

int main(int argc, char **argv)
{
    // Names stay the bytes they are, UTF-8 or not.
    useLosslessLocaleCodec();
    QApplication app(argc, argv);
    MyWidget window;
    closeOnEndRequests(&window);
    window.show();
    return app.exec();
}
