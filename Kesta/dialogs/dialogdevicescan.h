#pragma once
// DialogDeviceScan: finds network-attached systems (the devices that carry
// the Kesta bus over Ethernet) by a UDP broadcast, lists those that answer,
// shows the address, port and module type of the chosen one and, on OK,
// adds or replaces a network port for it in the port registry.
//
// The dialog lives in the main thread; its socket is driven by the event
// loop. The socket is bound to the selected local address, port 10201, in
// the shared-address mode so that other programs can bind the same port. A
// failed bind is not reported: the dialog then simply receives no answers.
//
// Discovery request (4 bytes):  magic 0xB927E0C1, big-endian.
// Discovery reply (34 bytes):
//   0  4  magic 0xB927E0C1, big-endian
//   4  4  IPv4 address of the system, first group first
//   8  2  port on which the system carries the bus, little-endian
//  10  2  module type, little-endian
//  12 21  name: bytes up to the first zero byte (or all 21), UTF-8
//  33  1  check byte: bytes 0 to 32 combined by exclusive or

#include "dialogerrorpair.h"

#include <QByteArray>
#include <QDialog>
#include <QList>
#include <QPointer>
#include <QString>

class KSHandler;
class QComboBox;
class QDialogButtonBox;
class QFrame;
class QLabel;
class QPushButton;
class QSpinBox;
class QUdpSocket;

// One answer to the discovery request.
struct tDiscoveredSystem
{
    QString name;           // the system's name from the reply
    QString address;        // IPv4 address as dotted decimal text
    quint16 port = 0;       // TCP/UDP port on which the system carries the bus
    quint16 moduleType = 0; // only shown, never stored in the port
};

class DialogDeviceScan : public QDialog
{
    Q_OBJECT

public:
    // ---- Wire format of the discovery datagrams -------------------------
    static constexpr quint32 kDiscoveryMagic = 0xB927E0C1; // request and reply, big-endian
    static constexpr quint16 kDiscoveryPort = 10201;       // request target and bound port
    static constexpr int kRequestLength = 4;               // the magic only
    static constexpr int kReplyLength = 34;                // exact size of a reply
    enum ReplyOffsets : int {
        kOffsetMagic = 0,       // 4 bytes, big-endian
        kOffsetAddress = 4,     // 4 bytes, first group first
        kOffsetPort = 8,        // 2 bytes, little-endian
        kOffsetModuleType = 10, // 2 bytes, little-endian
        kOffsetName = 12,       // kNameLength bytes, zero-terminated unless full
        kOffsetCheck = 33,      // XOR of bytes 0 .. kOffsetCheck - 1
    };
    static constexpr int kAddressLength = 4;
    static constexpr int kNameLength = 21;

    // ---- Form limits and defaults of the port to be created -------------
    static constexpr int kHostPortMin = 1;
    static constexpr int kHostPortMax = 65535;
    static constexpr int kDefaultHostPort = 10001;
    static constexpr int kTimeoutMinMs = 100;
    static constexpr int kTimeoutMaxMs = 1000;
    static constexpr int kDefaultTimeoutMs = 250;

    // `name` receives the chosen system's name when the dialog is accepted;
    // it must outlive the dialog.
    DialogDeviceScan(KSHandler *ksHandler, QString &name, QWidget *parent = nullptr);
    ~DialogDeviceScan() override;

    // The 4-byte discovery request.
    static QByteArray discoveryRequest();
    // Decodes one datagram into `system`. False (and `system` untouched)
    // for a datagram that is not exactly kReplyLength bytes, does not start
    // with the magic or fails the check byte.
    static bool parseReply(const QByteArray &datagram, tDiscoveredSystem *system);

    // The answers since the last search, in arrival order.
    QList<tDiscoveredSystem> discoveredSystems() const { return systems; }

public slots:
    void done(int r) override;
    void slotSearchDevices();
    void slotProcessPendingDatagram();
    void slotIndexChanged(int newIndex);
    // Rebinds the socket to `ip` (empty: the text of cBox_HostIP), port
    // kDiscoveryPort; the list of answers is kept.
    void updateUdpBind(QString ip = QString());

private:
    void buildForm();

    QPointer<KSHandler> ksHandler;
    QString &chosenName;
    QList<tDiscoveredSystem> systems;
    QUdpSocket *udpSocket = nullptr; // child of the dialog

    // The form.
    QComboBox *cBox_foundDevices = nullptr;
    QPushButton *pB_scan = nullptr;
    QLabel *label_IP = nullptr;
    QLabel *label_Port = nullptr;
    QLabel *label_ModuleType = nullptr;
    QComboBox *cBox_HostIP = nullptr;
    QSpinBox *sBox_HostPort = nullptr;
    QComboBox *cBox_Protocol = nullptr;
    QSpinBox *sBox_Timeout = nullptr;
    QFrame *line_2 = nullptr;
    QLabel *lblSupport = nullptr;
    QFrame *line = nullptr;
    tDialogErrorPair error; // hidden until the registry refuses
    QDialogButtonBox *buttonBox = nullptr;
};
