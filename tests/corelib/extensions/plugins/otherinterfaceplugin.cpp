// A test plug-in that loads but answers to another interface than the
// program's: the collection must make no extension with it.
#include <QObject>

class OtherInterface
{
public:
    virtual ~OtherInterface() = default;
    virtual QObject *create() = 0;
};

#define OtherInterface_iid "com.example.control.otherplugininterface/1.0"
Q_DECLARE_INTERFACE(OtherInterface, OtherInterface_iid)

class OtherInterfacePlugin : public QObject, public OtherInterface
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID OtherInterface_iid)
    Q_INTERFACES(OtherInterface)

public:
    QObject *create() override { return new QObject; }
};

#include "otherinterfaceplugin.moc"
