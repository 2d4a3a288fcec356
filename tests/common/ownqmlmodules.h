#pragma once

// The end-to-end tests' own QML modules, laid into a QML folder:
// VantrellE2E.Shapes, with the plugin built from tests/e2e/qml_shapes_plugin.cpp,
// and VantrellE2E.Theme, QML only, which no module list shows and which only
// Shapes' qmldir names. The tests' Qt Quick program uses both when started
// with "own" (or with VANTRELL_E2E_QML_OWN set).

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

// The file name of Shapes' plugin, as its qmldir names it on this system.
#ifdef Q_OS_WIN
inline const QString ownShapesPlugin = QStringLiteral("vantrelle2eshapesplugin.dll");
#else
inline const QString ownShapesPlugin = QStringLiteral("libvantrelle2eshapesplugin.so");
#endif

inline bool writeOwnQmlFile(const QString &path, const QByteArray &text)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(text) == text.size();
}

// Lays both modules into the QML folder qml; builtPlugin is the built plugin.
inline bool writeOwnQmlModules(const QString &qml, const QString &builtPlugin)
{
    const QString shapes = qml + QStringLiteral("/VantrellE2E/Shapes");
    const QString theme = qml + QStringLiteral("/VantrellE2E/Theme");
    return QDir().mkpath(shapes) && QFile::copy(builtPlugin, shapes + '/' + ownShapesPlugin)
           && writeOwnQmlFile(shapes + QStringLiteral("/qmldir"),
                              "module VantrellE2E.Shapes\nplugin vantrelle2eshapesplugin\n"
                              "depends VantrellE2E.Theme 1.0\n")
           && writeOwnQmlFile(theme + QStringLiteral("/qmldir"),
                              "module VantrellE2E.Theme\nsingleton Palette 1.0 Palette.qml\n")
           && writeOwnQmlFile(theme + QStringLiteral("/Palette.qml"),
                              "pragma Singleton\nimport QtQml 2.15\nQtObject {\n"
                              "    property string source: Qt.resolvedUrl(\"Palette.qml\")\n"
                              "    property color accent: \"teal\"\n}\n");
}
