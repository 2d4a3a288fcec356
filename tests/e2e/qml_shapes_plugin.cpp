// The QML plugin of the end-to-end tests' own module VantrellE2E.Shapes: one
// type, Marker, with a text property.

#include <QQmlExtensionPlugin>
#include <QtQml>

class Marker : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString label MEMBER label NOTIFY labelChanged)
public:
    QString label;
signals:
    void labelChanged();
};

class ShapesPlugin : public QQmlExtensionPlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QQmlExtensionInterface_iid)
public:
    void registerTypes(const char *uri) override
    {
        qmlRegisterType<Marker>(uri, 1, 0, "Marker");
    }
};

#include "qml_shapes_plugin.moc"
