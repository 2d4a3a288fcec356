#include "pluginfamilies.h"

#include <QRegularExpression>

namespace {

struct Row
{
    const char *module; // the Qt module, without "Qt" and its version
    int major;          // 5 or 6; 0 for both
    PluginFamily family;
};

const QStringList every{QStringLiteral("*")};

PluginFamily family(const char *folder, const QStringList &names = every, bool withWayland = false)
{
    return PluginFamily{QString::fromLatin1(folder), names, withWayland};
}

// The families both systems have: the network's back-ends (Qt's own
// plugins, named as the system names them: "lib" and ".so" on Linux, ".dll"
// on Windows), and the folders taken whole.
QVector<Row> sharedRows(const QString &prefix, const QString &suffix)
{
    const auto own = [&](const char *stem) {
        return QStringList{prefix + QLatin1String(stem) + suffix};
    };
    return {
        {"Network", 5, family("bearer", own("q*bearer"))},
        {"Network", 6, family("tls", own("q*backend"))},
        {"Network", 6, family("networkinformation", own("q*"))},
        {"Multimedia", 5, family("audio")},
        {"Multimedia", 5, family("mediaservice")},
        {"Multimedia", 5, family("playlistformats")},
        {"Multimedia", 6, family("multimedia")},
        {"Positioning", 0, family("position")},
        {"Location", 0, family("geoservices")},
        {"Sensors", 0, family("sensors")},
        {"Sensors", 0, family("sensorgestures")},
        {"TextToSpeech", 0, family("texttospeech")},
        {"SerialBus", 0, family("canbus")},
        {"Gamepad", 5, family("gamepads")},
        {"WebView", 0, family("webview")},
    };
}

// Linux: the platforms of the desktops Qt meets there (X11 and Wayland, with
// the parts a Wayland platform loads), the input methods, the GNOME and XDG
// desktop portal themes, the GL integrations of X11 (Qt's own: the graphics
// driver is the system's), icons and images; printing through CUPS; then
// the shared families. Only Qt's own plugins of a folder that other
// libraries fill too (KDE's icon engine, its image formats).
QVector<Row> linuxRows()
{
    const QStringList qtOwn{QStringLiteral("libq*.so")};
    const QVector<Row> rows{
        {"Gui", 0, family("platforms", {"libqxcb.so", "libqwayland-*.so"})},
        {"Gui", 0, family("wayland-shell-integration", every, true)},
        {"Gui", 0, family("wayland-decoration-client", every, true)},
        {"Gui", 0, family("wayland-graphics-integration-client", every, true)},
        {"Gui", 0, family("platforminputcontexts", {"lib*platforminputcontextplugin.so"})},
        {"Gui", 0, family("platformthemes", {"libqgtk3.so", "libqxdgdesktopportal.so"})},
        {"Gui", 0, family("xcbglintegrations", {"libqxcb-*-integration.so"})},
        {"Gui", 0, family("iconengines", qtOwn)},
        {"Gui", 0, family("imageformats", qtOwn)},
        {"PrintSupport", 0, family("printsupport", {"lib*printersupport.so"})},
    };
    return rows + sharedRows(QStringLiteral("lib"), QStringLiteral(".so"));
}

// Windows: its platform, its native style, images and icons, its printers;
// then the shared families.
QVector<Row> windowsRows()
{
    const QStringList qtOwn{QStringLiteral("q*.dll")};
    const QVector<Row> rows{
        {"Gui", 0, family("platforms", {"qwindows.dll"})},
        {"Gui", 0, family("iconengines", qtOwn)},
        {"Gui", 0, family("imageformats", qtOwn)},
        {"Widgets", 0, family("styles", {"qwindowsvistastyle.dll", "qmodernwindowsstyle.dll"})},
        {"PrintSupport", 0, family("printsupport", {"windowsprintersupport.dll"})},
    };
    return rows + sharedRows(QString(), QStringLiteral(".dll"));
}

bool matchesName(const QString &pattern, const QString &fileName, Qt::CaseSensitivity cs)
{
    const QRegularExpression re(
        QRegularExpression::wildcardToRegularExpression(pattern),
        cs == Qt::CaseInsensitive ? QRegularExpression::CaseInsensitiveOption
                                  : QRegularExpression::NoPatternOption);
    return re.match(fileName).hasMatch();
}

} // namespace

PluginSystem thisPluginSystem()
{
#ifdef Q_OS_WIN
    return PluginSystem::Windows;
#else
    return PluginSystem::Linux;
#endif
}

QVector<PluginFamily> pluginFamilies(const QString &qtModule, int qtMajor, PluginSystem system)
{
    QVector<PluginFamily> families;
    for (const Row &row : system == PluginSystem::Windows ? windowsRows() : linuxRows())
        if (qtModule == QLatin1String(row.module) && (row.major == 0 || row.major == qtMajor))
            families << row.family;
    return families;
}

bool qtModuleOfLibrary(const QString &fileName, PluginSystem system, QString &qtModule,
                       int &qtMajor)
{
    static const QRegularExpression linuxName(QStringLiteral("^libQt([56])(\\w+)\\.so(\\.[0-9.]*)?$"));
    static const QRegularExpression windowsName(QStringLiteral("^Qt([56])(\\w+?)(d)?\\.dll$"),
                                                QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match =
        (system == PluginSystem::Windows ? windowsName : linuxName).match(fileName);
    if (!match.hasMatch())
        return false;
    qtModule = match.captured(2);
    qtMajor = match.captured(1).toInt();
    return !qtModule.isEmpty();
}

bool familyTakes(const PluginFamily &family, const QString &fileName, PluginSystem system)
{
    // Windows's file names ignore letter case.
    const bool windows = system == PluginSystem::Windows;
    const Qt::CaseSensitivity cs = windows ? Qt::CaseInsensitive : Qt::CaseSensitive;
    if (!fileName.endsWith(windows ? QLatin1String(".dll") : QLatin1String(".so"), cs))
        return false;
    for (const QString &pattern : family.names) {
        if (matchesName(pattern, fileName, cs))
            return true;
        // A debug build's plugin: the release name with a "d" before ".dll".
        if (windows && fileName.endsWith(QLatin1String("d.dll"), cs)
            && matchesName(pattern, fileName.left(fileName.size() - 5) + QLatin1String(".dll"), cs))
            return true;
    }
    return false;
}

bool isWaylandPlatform(const PluginFamily &family, const QString &fileName)
{
    return family.folder == QLatin1String("platforms")
        && fileName.startsWith(QLatin1String("libqwayland-"));
}
