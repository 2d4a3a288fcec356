// A program that draws through OpenGL (Mesa's software driver under Xvfb,
// which needs libxml2 through its libLLVM) and, once its first frame is
// drawn, opens libxslt.so.1 (which needs libxml2 too) as a plugin would.
// It says "loaded" then, and stays until it is ended.

#include <QApplication>
#include <QOpenGLWidget>
#include <QTimer>

#include <cstdio>
#include <dlfcn.h>

namespace {

class View : public QOpenGLWidget
{
protected:
    void paintGL() override
    {
        if (m_loaded)
            return;
        m_loaded = true;
        // After the frame, from the event loop.
        QTimer::singleShot(0, [] {
            std::puts(dlopen("libxslt.so.1", RTLD_NOW) ? "loaded" : dlerror());
            std::fflush(stdout);
        });
    }

private:
    bool m_loaded = false;
};

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    View view;
    view.resize(64, 64);
    view.show();
    return app.exec();
}
