/*
 * Offers answering systems for choice and turns the chosen one into a network port. The
 * constructor builds the form, binds the socket and starts a first search; each later press of the
 * scan button empties the results and broadcasts again. Datagrams arrive through readyRead, pass
 * parseReply() and are added to both systems and cBox_foundDevices, so the same index names the
 * same system in both. slotIndexChanged() and done() rely on that pairing. On OK, done() passes
 * the form to the port registry and closes the dialog if no error text comes back.
 */
#include "dialogdevicescan.h"

#include "kestaresources.h"
#include "kshandler.h"
#include "ksnetworkpipe.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QHostAddress>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QSpinBox>
#include <QStringList>
#include <QUdpSocket>
#include <QVBoxLayout>
#include <QtEndian>

namespace {

// Bytes 0 .. kOffsetCheck - 1 combined by exclusive or.
quint8 replyCheckByte(const QByteArray &datagram)
{
    // Reads 33 bytes without a length check, so the caller must have checked the size first, as
    // parseReply() does. The four magic bytes B9, 27, E0 and C1 alone combine to BF, which is
    // therefore the check byte of a reply whose bytes 4 to 32 are all zero.
    quint8 check = 0;
    for (int i = 0; i < DialogDeviceScan::kOffsetCheck; ++i)
        check ^= quint8(datagram.at(i));
    return check;
}

QFrame *separatorLine(const QString &objectName, QWidget *parent)
{
    auto *frame = new QFrame(parent);
    frame->setObjectName(objectName);
    frame->setFrameShape(QFrame::HLine);
    frame->setFrameShadow(QFrame::Sunken);
    return frame;
}

QLabel *valueLabel(const QString &objectName, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setObjectName(objectName);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

} // namespace

DialogDeviceScan::DialogDeviceScan(KSHandler *ksHandler, QString &name, QWidget *parent)
    : QDialog(parent), ksHandler(ksHandler), chosenName(name)
{
    kestaInitResources();
    buildForm();

    setWindowTitle(tr("UDP device discovery"));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    lblSupport->setText(tr("Please note! Currently only supported by following systems:")
                        + QStringLiteral("\nTessary-ZXQ"));

    // Filling the empty box already makes its first entry current. This happens before the signals
    // are connected because updateUdpBind() uses udpSocket, which does not exist yet.
    cBox_HostIP->addItems(KSNetworkPipe::localAddressList());
    cBox_Protocol->addItems({QStringLiteral("TCP"), QStringLiteral("UDP")});
    cBox_Protocol->setCurrentIndex(0);

    udpSocket = new QUdpSocket(this);
    // The explicit first bind, needed because filling the box above triggered none. It has to come
    // before slotSearchDevices(), which sends nothing on an unbound socket.
    updateUdpBind();

    connect(udpSocket, &QUdpSocket::readyRead, this, &DialogDeviceScan::slotProcessPendingDatagram);
    connect(pB_scan, &QPushButton::clicked, this, &DialogDeviceScan::slotSearchDevices);
    connect(cBox_foundDevices, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &DialogDeviceScan::slotIndexChanged);
    connect(cBox_HostIP, &QComboBox::currentTextChanged, this, &DialogDeviceScan::updateUdpBind);
    connect(buttonBox, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);

    // Sends the first request at once; the answers are handled when the event loop runs, normally
    // inside exec().
    slotSearchDevices();
}

DialogDeviceScan::~DialogDeviceScan() = default;

void DialogDeviceScan::buildForm()
{
    cBox_foundDevices = new QComboBox(this);
    cBox_foundDevices->setObjectName(QStringLiteral("cBox_foundDevices"));
    cBox_foundDevices->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    pB_scan = new QPushButton(tr("Search Devices"), this);
    pB_scan->setObjectName(QStringLiteral("pB_scan"));
    // Keeps Enter from pressing this button, which would empty the list of answers.
    pB_scan->setAutoDefault(false);

    label_IP = valueLabel(QStringLiteral("label_IP"), this);
    label_Port = valueLabel(QStringLiteral("label_Port"), this);
    label_ModuleType = valueLabel(QStringLiteral("label_ModuleType"), this);

    cBox_HostIP = new QComboBox(this);
    cBox_HostIP->setObjectName(QStringLiteral("cBox_HostIP"));
    sBox_HostPort = new QSpinBox(this);
    sBox_HostPort->setObjectName(QStringLiteral("sBox_HostPort"));
    // The range comes before the value: a new spin box ends at 99 and would cut 10001 down to
    // that. The same holds for the timeout below.
    sBox_HostPort->setRange(kHostPortMin, kHostPortMax);
    sBox_HostPort->setValue(kDefaultHostPort);
    cBox_Protocol = new QComboBox(this);
    cBox_Protocol->setObjectName(QStringLiteral("cBox_Protocol"));
    sBox_Timeout = new QSpinBox(this);
    sBox_Timeout->setObjectName(QStringLiteral("sBox_Timeout"));
    sBox_Timeout->setRange(kTimeoutMinMs, kTimeoutMaxMs);
    sBox_Timeout->setValue(kDefaultTimeoutMs);

    line_2 = separatorLine(QStringLiteral("line_2"), this);
    lblSupport = new QLabel(this);
    lblSupport->setObjectName(QStringLiteral("lblSupport"));
    lblSupport->setTextFormat(Qt::PlainText);
    lblSupport->setWordWrap(true);
    line = separatorLine(QStringLiteral("line"), this);

    error = tDialogErrorPair::create(this);
    buttonBox = createOkCancelBox(QStringLiteral("buttonBox"), this);

    auto *searchRow = new QHBoxLayout;
    searchRow->addWidget(cBox_foundDevices);
    searchRow->addWidget(pB_scan);

    auto *form = new QFormLayout;
    form->addRow(tr("IP:"), label_IP);
    form->addRow(tr("Port:"), label_Port);
    form->addRow(tr("Module type:"), label_ModuleType);
    form->addRow(tr("Host IP Addr.:"), cBox_HostIP);
    form->addRow(tr("Host Port:"), sBox_HostPort);
    form->addRow(tr("Protocol:"), cBox_Protocol);
    form->addRow(tr("Timeout (ms):"), sBox_Timeout);

    auto *errorRow = new QHBoxLayout;
    errorRow->addWidget(error.icon);
    errorRow->addWidget(error.text, 1);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(searchRow);
    layout->addLayout(form);
    layout->addWidget(line_2);
    layout->addWidget(lblSupport);
    layout->addWidget(line);
    layout->addLayout(errorRow);
    layout->addWidget(buttonBox);
}

QByteArray DialogDeviceScan::discoveryRequest()
{
    QByteArray request(kRequestLength, '\0');
    // Writes the bytes B9 27 E0 C1, whatever the byte order of the machine.
    qToBigEndian(kDiscoveryMagic, request.data());
    return request;
}

bool DialogDeviceScan::parseReply(const QByteArray &datagram, tDiscoveredSystem *system)
{
    // The exact length is checked first because the reads below use fixed offsets up to byte 33.
    if (!system || datagram.size() != kReplyLength)
        return false;
    if (qFromBigEndian<quint32>(datagram.constData() + kOffsetMagic) != kDiscoveryMagic)
        return false;
    if (replyCheckByte(datagram) != quint8(datagram.at(kOffsetCheck)))
        return false;

    // The cast to quint8 matters where char is signed: byte C0 must give 192, not -64. The bytes
    // C0 A8 01 64 become 192.168.1.100.
    QStringList groups;
    for (int i = 0; i < kAddressLength; ++i)
        groups << QString::number(quint8(datagram.at(kOffsetAddress + i)));

    // A name that fills all 21 bytes has no zero byte; indexOf() then gives -1 and nothing is cut
    // off.
    QByteArray nameBytes = datagram.mid(kOffsetName, kNameLength);
    const int zero = nameBytes.indexOf('\0');
    if (zero >= 0)
        nameBytes.truncate(zero);

    // Writing starts after the last check, which is what leaves the caller's record unchanged when
    // a datagram is refused.
    system->name = QString::fromUtf8(nameBytes);
    system->address = groups.join(QLatin1Char('.'));
    system->port = KSHandler::getUInt16(datagram, kOffsetPort);
    system->moduleType = KSHandler::getUInt16(datagram, kOffsetModuleType);
    return true;
}

void DialogDeviceScan::done(int r)
{
    // accept() and reject() both end up here, so overriding done() is enough to hold back an OK.
    // Other results close the dialog without touching the registry.
    if (r != QDialog::Accepted) {
        QDialog::done(r);
        return;
    }

    const int protocol = cBox_Protocol->currentText() == QLatin1String("TCP")
                             ? KSPipeListHandler::ProtocolTcp
                             : KSPipeListHandler::ProtocolUdp;
    const int index = cBox_foundDevices->currentIndex();
    // With no answers the current index is -1, and an empty record goes to the registry, whose
    // result then decides whether the dialog closes.
    const tDiscoveredSystem chosen =
        (index >= 0 && index < systems.size()) ? systems.at(index) : tDiscoveredSystem();

    // Without the manager there is no registry to add the port to; the
    // dialog then stays open, showing why.
    const NetworkPipeResults result =
        ksHandler ? ksHandler->portSetNetwork(chosen.name, cBox_HostIP->currentText(),
                                              sBox_HostPort->value(), chosen.address,
                                              chosen.port, protocol, sBox_Timeout->value(), false)
                  : NetworkPipeNotFound;
    // An empty text counts as success; a non-empty one is shown.
    const QString text = KSHandler::resultText(result, chosen.name);
    if (!text.isEmpty()) {
        // Returning without calling QDialog::done() keeps the dialog open for another try.
        error.show(text);
        return;
    }
    chosenName = chosen.name;
    QDialog::done(r);
}

void DialogDeviceScan::slotSearchDevices()
{
    // Box and list are emptied together to keep their indexes paired. Clearing the box reports
    // index -1, which slotIndexChanged() ignores.
    cBox_foundDevices->clear();
    systems.clear();
    // A socket whose bind failed would bind itself to any address on
    // writing; it sends nothing instead.
    if (udpSocket->state() != QAbstractSocket::BoundState)
        return;
    // A refused broadcast (no route, no permission) leaves an empty list.
    udpSocket->writeDatagram(discoveryRequest(), QHostAddress(QHostAddress::Broadcast),
                             kDiscoveryPort);
}

void DialogDeviceScan::slotProcessPendingDatagram()
{
    // Reads until the queue is empty, since readyRead is not emitted again while an earlier
    // datagram is still waiting.
    while (udpSocket->hasPendingDatagrams()) {
        const qint64 size = udpSocket->pendingDatagramSize();
        if (size < 0)
            break;
        QByteArray datagram(int(size), '\0');
        if (udpSocket->readDatagram(datagram.data(), size) < 0)
            break;

        tDiscoveredSystem system;
        if (!parseReply(datagram, &system))
            continue; // not an answer (our own request among them)
        // The record goes in before the box entry. The first entry added to an empty box becomes
        // current at once and calls slotIndexChanged(0), which needs systems.at(0) to exist.
        // Repeated answers are not merged, so each gets its own entry.
        systems.append(system);
        cBox_foundDevices->addItem(system.name);
    }
}

void DialogDeviceScan::slotIndexChanged(int newIndex)
{
    if (newIndex < 0 || newIndex >= systems.size())
        return;
    const tDiscoveredSystem &system = systems.at(newIndex);
    label_IP->setText(system.address);
    label_Port->setText(QString::number(system.port));
    // Only the digits are put in upper case, without padding: 6699 is shown as 0x1A2B and 10 as
    // 0xA.
    label_ModuleType->setText(QStringLiteral("0x")
                              + QString::number(system.moduleType, 16).toUpper());
}

void DialogDeviceScan::updateUdpBind(QString ip)
{
    // A bound socket must be closed before it can be bound again. If no usable address follows, it
    // stays unbound and slotSearchDevices() sends nothing.
    udpSocket->close();
    if (ip.isEmpty())
        ip = cBox_HostIP->currentText();
    // A text that is no address (or an empty box) is a failed bind: a null
    // address must not turn into a bind to every interface.
    const QHostAddress address(ip);
    if (address.isNull())
        return;
    udpSocket->bind(address, kDiscoveryPort, QAbstractSocket::ShareAddress);
}
