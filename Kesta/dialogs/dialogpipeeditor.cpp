/*
 * Edits one network port or creates a new one. The constructor looks the given name up in the
 * registry, and whether a valid record comes back decides between edit and create mode. done()
 * handles OK: edit mode renames first, then both modes store the whole form with portSetNetwork().
 * Three names are kept apart meanwhile: registryName for the next rename, pipeName for
 * getPortName(), and callerName, the caller's own variable.
 */
#include "dialogpipeeditor.h"

#include "kestaresources.h"
#include "kshandler.h"
#include "ksnetworkpipe.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QSpinBox>

namespace {

constexpr int kPortMin = 0;
constexpr int kPortMax = 65535;
constexpr int kTimeoutMinMs = 100;
constexpr int kTimeoutMaxMs = 255;

// Defaults of a port being created.
constexpr int kNewLocalPort = 10001;
constexpr int kNewRemotePort = 10001;
constexpr int kNewTimeoutMs = 100;
// An index into cmbProtocol, not a protocol number of the registry.
constexpr int kNewProtocolIndex = 1; // "UDP"

// Entries of the protocol box, in the order of the registry's protocol numbers.
constexpr int kProtocolIndexTcp = 0;
// Both indexes must match the order in which the constructor adds "TCP" and "UDP" to the box.
constexpr int kProtocolIndexUdp = 1;

const QPoint kNoPosition(-1, -1);

const char kRemoteAddressMask[] = "000.000.000.000";

} // namespace

DialogPipeEditor::DialogPipeEditor(KSHandler *handler, const QString &title, QString &portName,
                                   bool nameLocked, const QPoint &position, QWidget *parent)
    : QDialog(parent), ksHandler(handler), callerName(portName), pipeName(portName),
      registryName(portName)
{
    kestaInitResources();
    setupForm();

    setWindowFlags(Qt::Tool);
    // The position is skipped only when both coordinates are -1; (-1, 50) still moves the dialog.
    if (position != kNoPosition)
        move(position);

    cmbProtocol->addItems({QStringLiteral("TCP"), QStringLiteral("UDP")});
    lineEditRemoteAddress->setInputMask(QString::fromLatin1(kRemoteAddressMask));
    cmbLocalAddress->addItems(KSNetworkPipe::localAddressList());

    // Without a handler pipeDetails keeps its default value and is tested below like the result of
    // a lookup.
    if (ksHandler)
        pipeDetails = ksHandler->portGet(pipeName);

    lineEditPipeName->setEnabled(!nameLocked);
    if (pipeDetails.isValid()) {
        setWindowTitle(title.isEmpty() ? tr("Edit network connection") : title);
        lineEditPipeName->setText(pipeDetails.getName());
        // An address this machine no longer has falls back to the first one.
        const int localIndex = cmbLocalAddress->findText(pipeDetails.getHostAddress(),
                                                         Qt::MatchExactly | Qt::MatchCaseSensitive);
        cmbLocalAddress->setCurrentIndex(localIndex >= 0 ? localIndex : 0);
        sbLocalPort->setValue(pipeDetails.getHostPort());
        // Any protocol other than UDP is shown as TCP.
        cmbProtocol->setCurrentIndex(pipeDetails.getProtocol() == KSPipeListHandler::ProtocolUdp
                                         ? kProtocolIndexUdp
                                         : kProtocolIndexTcp);
        lineEditRemoteAddress->setText(pipeDetails.getClientAddress());
        sbRemotePort->setValue(pipeDetails.getClientPort());
        sbTimeout->setValue(pipeDetails.getTimeout());
        editMode = true;
    } else {
        setWindowTitle(title.isEmpty() ? tr("Append network connection") : title);
        // The name passed in is not shown in create mode; this suggestion takes its place. The
        // local address stays on the first entry, which became current when the box was filled.
        lineEditPipeName->setText(tr("New connection"));
        sbLocalPort->setValue(kNewLocalPort);
        cmbProtocol->setCurrentIndex(kNewProtocolIndex);
        lineEditRemoteAddress->setText(QStringLiteral("192.168.1.100"));
        sbRemotePort->setValue(kNewRemotePort);
        sbTimeout->setValue(kNewTimeoutMs);
        editMode = false;
    }

    connect(buttonBox, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

void DialogPipeEditor::setupForm()
{
    auto *grid = new QGridLayout(this);

    lineEditPipeName = new QLineEdit(this);
    lineEditPipeName->setObjectName(QStringLiteral("lineEditPipeName"));
    cmbProtocol = new QComboBox(this);
    cmbProtocol->setObjectName(QStringLiteral("cmbProtocol"));
    cmbLocalAddress = new QComboBox(this);
    cmbLocalAddress->setObjectName(QStringLiteral("cmbLocalAddress"));
    sbLocalPort = new QSpinBox(this);
    sbLocalPort->setObjectName(QStringLiteral("sbLocalPort"));
    // The ranges are set here, before the constructor enters values, because a new spin box would
    // cut 10001 down to 99.
    sbLocalPort->setRange(kPortMin, kPortMax);
    lineEditRemoteAddress = new QLineEdit(this);
    lineEditRemoteAddress->setObjectName(QStringLiteral("lineEditRemoteAddress"));
    sbRemotePort = new QSpinBox(this);
    sbRemotePort->setObjectName(QStringLiteral("sbRemotePort"));
    sbRemotePort->setRange(kPortMin, kPortMax);
    sbTimeout = new QSpinBox(this);
    sbTimeout->setObjectName(QStringLiteral("sbTimeout"));
    sbTimeout->setRange(kTimeoutMinMs, kTimeoutMaxMs);

    // Lays out one row as label, field, label, field. With a null left widget columns 0 and 1 stay
    // empty, as in the timeout row.
    auto addRow = [&](int row, const QString &leftText, QWidget *left, const QString &rightText,
                      QWidget *right) {
        if (left) {
            auto *label = new QLabel(leftText, this);
            label->setBuddy(left);
            grid->addWidget(label, row, 0);
            grid->addWidget(left, row, 1);
        }
        auto *label = new QLabel(rightText, this);
        label->setBuddy(right);
        grid->addWidget(label, row, 2);
        grid->addWidget(right, row, 3);
    };
    addRow(0, tr("Name:"), lineEditPipeName, tr("Protocol:"), cmbProtocol);
    addRow(1, tr("Host IP Addr.:"), cmbLocalAddress, tr("Host Port:"), sbLocalPort);
    addRow(2, tr("System IP Addr.:"), lineEditRemoteAddress, tr("System Port:"), sbRemotePort);
    addRow(3, QString(), nullptr, tr("Timeout (ms):"), sbTimeout);

    error = tDialogErrorPair::create(this);
    grid->addWidget(error.icon, 4, 0);
    grid->addWidget(error.text, 4, 1, 1, 3);

    buttonBox = createOkCancelBox(QStringLiteral("buttonBox"), this);
    grid->addWidget(buttonBox, 5, 0, 1, 4);
}

void DialogPipeEditor::done(int result)
{
    // OK and Cancel both arrive here. The QPointer is tested at this point because the manager may
    // have gone while the dialog was open.
    if (result != QDialog::Accepted || !ksHandler) {
        // Without the bus manager nothing could be stored: not accepted.
        QDialog::done(result == QDialog::Accepted ? QDialog::Rejected : result);
        return;
    }

    const QString enteredName = lineEditPipeName->text();
    const int protocol = cmbProtocol->currentText() == QLatin1String("TCP")
                             ? KSPipeListHandler::ProtocolTcp
                             : KSPipeListHandler::ProtocolUdp;

    QString message;
    if (editMode) {
        // An unchanged name is sent to portRename() as well, so the registry's answer to that also
        // decides whether saving goes on.
        message = KSHandler::resultText(ksHandler->portRename(registryName, enteredName),
                                        enteredName);
        // Suppose A is renamed to B and storing is then refused. If the user now enters C, the
        // next OK must ask for B to C, since A no longer exists in the registry.
        if (message.isEmpty())
            registryName = enteredName; // the port carries this name from now on
    }
    // Create mode always gets here with an empty message; edit mode does so only after an accepted
    // rename. A refused rename leaves the port's other values alone.
    if (message.isEmpty()) {
        const NetworkPipeResults setResult = ksHandler->portSetNetwork(
            enteredName, cmbLocalAddress->currentText(), sbLocalPort->value(),
            lineEditRemoteAddress->text(), sbRemotePort->value(), protocol, sbTimeout->value(),
            false);
        message = KSHandler::resultText(setResult, enteredName);
    }

    if (!message.isEmpty()) {
        error.show(message);
        // The form keeps its entries, and neither pipeName nor the caller's variable has changed.
        return;
    }

    pipeName = enteredName;
    callerName = enteredName;
    QDialog::done(QDialog::Accepted);
}
