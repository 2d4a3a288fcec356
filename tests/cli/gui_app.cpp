// A Qt GUI program as small as one gets, built with Qt 5 and with Qt 6: it
// loads its platform plugin, prints "gui" and exits 0.
#include <QGuiApplication>

#include <cstdio>

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    std::puts("gui");
    return 0;
}
