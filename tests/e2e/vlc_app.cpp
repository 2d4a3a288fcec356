// A Qt program for the deployment tests that plays through libVLC: it makes
// a libVLC instance and a media player, which reads the options of every
// plugin from libVLC's plugin folder, and says "loaded" (or "no vlc" when
// libVLC could not start) and quits; with --stay it waits to be ended.

#include <QCoreApplication>
#include <QTimer>

#include <vlc/vlc.h>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const bool stay = app.arguments().contains(QStringLiteral("--stay"));
    libvlc_instance_t *vlc = libvlc_new(0, nullptr);
    if (!vlc) {
        std::puts("no vlc");
        return 1;
    }
    libvlc_media_player_t *player = libvlc_media_player_new(vlc);
    std::printf("%s\n", player ? "loaded" : "no vlc");
    std::fflush(stdout);
    if (!stay)
        QTimer::singleShot(0, &app, &QCoreApplication::quit);
    const int code = app.exec();
    if (player)
        libvlc_media_player_release(player);
    libvlc_release(vlc);
    return player ? code : 1;
}
