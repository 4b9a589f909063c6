// ctest-label: gui
// The network port editor and the port-collection dialog, driven offscreen:
// their fields are filled by object name, OK is pressed, and the outcome is
// read back from the port registry through the bus manager.
#include "flashtest.h"
#include "dialogpipecollection.h"
#include "dialogpipeeditor.h"
#include "kshandler.h"
#include "ksnetworkpipe.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

#include <memory>

namespace {

// These texts are compared character for character with the error label, so a change of wording in
// the dialogs or the registry must be made here too.
const QString kInvalidNameText =
    QStringLiteral("Port name can't be empty, start with 'COMx' or contain neither '\\' or '/'");
const QString kInvalidRemoteText = QStringLiteral("Remote address is not a valid IP-Address");
const QString kNameExistsText = QStringLiteral("Port name already exists");
const QString kCollectionInvalidText =
    QStringLiteral("Collection name can't contain neither '\\' or '/'");
const QString kCollectionExistsText = QStringLiteral("Collection name already exists");

// The widgets of the port editor, found by their object names.
struct EditorForm
{
    // findChild searches the whole widget tree below the dialog and gives a null pointer when no
    // child has both the type and the name. A renamed or retyped widget therefore shows up as a
    // null member, not as a build error.
    explicit EditorForm(QDialog &dialog)
        : name(dialog.findChild<QLineEdit *>(QStringLiteral("lineEditPipeName"))),
          protocol(dialog.findChild<QComboBox *>(QStringLiteral("cmbProtocol"))),
          localAddress(dialog.findChild<QComboBox *>(QStringLiteral("cmbLocalAddress"))),
          localPort(dialog.findChild<QSpinBox *>(QStringLiteral("sbLocalPort"))),
          remoteAddress(dialog.findChild<QLineEdit *>(QStringLiteral("lineEditRemoteAddress"))),
          remotePort(dialog.findChild<QSpinBox *>(QStringLiteral("sbRemotePort"))),
          timeout(dialog.findChild<QSpinBox *>(QStringLiteral("sbTimeout"))),
          errorIcon(dialog.findChild<QLabel *>(QStringLiteral("ErrorIcon"))),
          errorString(dialog.findChild<QLabel *>(QStringLiteral("ErrorString"))),
          buttons(dialog.findChild<QDialogButtonBox *>(QStringLiteral("buttonBox")))
    {
    }

    // To be checked with QVERIFY in the test itself before a member is used: QVERIFY leaves only
    // the function it stands in, so a check inside the constructor could not stop the test.
    bool complete() const
    {
        return name && protocol && localAddress && localPort && remoteAddress && remotePort
               && timeout && errorIcon && errorString && buttons;
    }

    // The widgets belong to the dialog and the form only borrows them. The tests declare the form
    // after its dialog, so these pointers do not outlive what they point to.
    QLineEdit *name;
    QComboBox *protocol;
    QComboBox *localAddress;
    QSpinBox *localPort;
    QLineEdit *remoteAddress;
    QSpinBox *remotePort;
    QSpinBox *timeout;
    QLabel *errorIcon;
    QLabel *errorString;
    QDialogButtonBox *buttons;
};

// Same lookup and same rule as EditorForm: check complete() first. The two error labels share
// their object names with the port editor, but the button box has a different one here.
struct CollectionForm
{
    explicit CollectionForm(QDialog &dialog)
        : name(dialog.findChild<QLineEdit *>(QStringLiteral("lineEditCollectionName"))),
          errorIcon(dialog.findChild<QLabel *>(QStringLiteral("ErrorIcon"))),
          errorString(dialog.findChild<QLabel *>(QStringLiteral("ErrorString"))),
          buttons(dialog.findChild<QDialogButtonBox *>(QStringLiteral("butBoxOKCancel")))
    {
    }

    bool complete() const { return name && errorIcon && errorString && buttons; }

    QLineEdit *name;
    QLabel *errorIcon;
    QLabel *errorString;
    QDialogButtonBox *buttons;
};

// Pressing the real button also covers the connection from the button box to the dialog. Tests
// that call done(QDialog::Accepted) skip that part and enter directly at the step where input is
// accepted or refused.
void clickOk(QDialogButtonBox *buttons)
{
    QTest::mouseClick(buttons->button(QDialogButtonBox::Ok), Qt::LeftButton);
}

} // namespace

// Drives both dialogs against a real registry. A test stores what it needs through the handler,
// opens a dialog on the stack, fills the widgets and then compares three things: the dialog's
// state, the caller's name string and the registry. The dialogs get the handler as a raw pointer.
// As locals they are destroyed when the test function returns, which is before cleanup() deletes
// the handler.
class TestPortDialogs : public QObject
{
    Q_OBJECT

private:
    // A fresh registry per test: the settings file is never saved, so each
    // manager starts from the same empty list of network ports.
    std::unique_ptr<KSHandler> handler;
    // Filled once in initTestCase() and only read afterwards. The order matters: the editor's
    // address list is expected to match it entry by entry, and tests refer to its first and last
    // element.
    QStringList localAddresses;

    // A stored TCP port "Lab" on the last local address (the first when
    // there is only one), so that an exact match is not the default choice.
    void addLabPort(const QString &hostAddress)
    {
        // The numbers differ from the editor's defaults for a new port (10001 for both ports, 100
        // for the timeout), so a dialog showing defaults instead of the record is noticed. A
        // failing QCOMPARE leaves only this helper; the calling test is marked as failed but
        // carries on with its next line.
        QCOMPARE(handler->portSetNetwork(QStringLiteral("Lab"), hostAddress, 4000,
                                         QStringLiteral("10.1.2.3"), 5000,
                                         KSPipeListHandler::ProtocolTcp, 150, false),
                 NetworkPipeOk);
    }

private slots:
    // Runs once before the tests. A skip here skips the test functions as well, which is what
    // allows them to call first() and last() on the address list without checking for an empty
    // one.
    void initTestCase()
    {
        localAddresses = KSNetworkPipe::localAddressList();
        if (localAddresses.isEmpty())
            QSKIP("this machine reports no IP address");
    }

    // Qt Test calls init() and cleanup() around each test function and, for data-driven tests,
    // around each row, so ports stored by one row are gone in the next.
    void init() { handler = std::make_unique<KSHandler>(); }
    void cleanup() { handler.reset(); }

    // ---- Port editor ------------------------------------------------------

    void editorForNewPortShowsCreateDefaults_data()
    {
        // Column names and types must match the QFETCH lines of the test function; a mismatch is
        // only found at run time.
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("nameLocked");
        QTest::addColumn<QString>("expectedTitle");

        QTest::newRow("given-title") << QStringLiteral("Create new network port") << false
                                     << QStringLiteral("Create new network port");
        // An empty title makes the dialog choose its own. For a port that is not registered this
        // is the "Append" text; the counterpart for a stored port is checked in
        // editorForExistingPortShowsRecord().
        QTest::newRow("empty-title") << QString() << false
                                     << QStringLiteral("Append network connection");
        // Locking the name must disable the name field and nothing else: mode, title and defaults
        // stay as in the first row.
        QTest::newRow("name-locked") << QStringLiteral("Create new network port") << true
                                     << QStringLiteral("Create new network port");
    }

    void editorForNewPortShowsCreateDefaults()
    {
        QFETCH(QString, title);
        QFETCH(bool, nameLocked);
        QFETCH(QString, expectedTitle);

        // No port "New" is registered, which is why the editor is expected in create mode. The
        // constructor takes no mode argument; compare the tests that store "Lab" first and then
        // expect edit mode.
        QString name = QStringLiteral("New");
        DialogPipeEditor dialog(handler.get(), title, name, nameLocked, QPoint(40, 50));
        EditorForm form(dialog);
        QVERIFY(form.complete());

        QVERIFY(!dialog.isEditMode());
        QCOMPARE(dialog.windowTitle(), expectedTitle);
        QVERIFY(dialog.windowFlags().testFlag(Qt::Tool));
        QCOMPARE(dialog.pos(), QPoint(40, 50));
        // In create mode the field shows a fixed suggestion and not the name passed in, which was
        // "New".
        QCOMPARE(form.name->text(), QStringLiteral("New connection"));
        QCOMPARE(form.name->isEnabled(), !nameLocked);
        QCOMPARE(form.protocol->count(), 2);
        QCOMPARE(form.protocol->itemText(0), QStringLiteral("TCP"));
        QCOMPARE(form.protocol->itemText(1), QStringLiteral("UDP"));
        // UDP is the preselected protocol although it is the second entry, so index 0 would be the
        // wrong expectation here.
        QCOMPARE(form.protocol->currentText(), QStringLiteral("UDP"));
        QStringList shownAddresses;
        for (int i = 0; i < form.localAddress->count(); ++i)
            shownAddresses << form.localAddress->itemText(i);
        // Compares contents and order. Later tests rely on both when they take index 0 for the
        // first address and size() - 1 for the last.
        QCOMPARE(shownAddresses, localAddresses);
        QCOMPARE(form.localAddress->currentIndex(), 0);
        QCOMPARE(form.localPort->value(), 10001);
        // A QSpinBox stops at 99 unless told otherwise and setValue() clamps silently, so without
        // the raised limit a port such as 2001 would be stored as 99.
        QCOMPARE(form.localPort->maximum(), 65535);
        // A 0 in the mask permits a digit but does not demand one, which lets the short group "1"
        // of the default address stand. text() leaves the blanks out and keeps the dots.
        QCOMPARE(form.remoteAddress->inputMask(), QStringLiteral("000.000.000.000"));
        QCOMPARE(form.remoteAddress->text(), QStringLiteral("192.168.1.100"));
        QCOMPARE(form.remotePort->value(), 10001);
        QCOMPARE(form.timeout->value(), 100);
        // Values outside 100 to 255 are clamped by the spin box. The timeouts used in this class
        // for entered or stored ports (100, 150, 222) lie inside the range and come back
        // unchanged.
        QCOMPARE(form.timeout->minimum(), 100);
        QCOMPARE(form.timeout->maximum(), 255);
        // The dialog is never shown in this test, so isVisible() would be false for any child and
        // prove nothing. isVisibleTo() tells whether the label would appear once the dialog is
        // shown.
        QVERIFY(!form.errorIcon->isVisibleTo(&dialog));
        QVERIFY(!form.errorString->isVisibleTo(&dialog));
        // A null pixmap would mean that the label has no picture to show beside an error text.
        QVERIFY(!form.errorIcon->pixmap(Qt::ReturnByValue).isNull());
        QVERIFY(!form.buttons->button(QDialogButtonBox::Ok)->icon().isNull());
        QVERIFY(!form.buttons->button(QDialogButtonBox::Cancel)->icon().isNull());
        QCOMPARE(form.errorString->styleSheet(), QStringLiteral("color: rgb(255, 0, 0);"));
    }

    void editorWithoutPositionKeepsDefaultPlace()
    {
        QString name = QStringLiteral("New");
        // The point (-1, -1) stands for "no position given": the editor must then stay where a
        // plain, never moved QDialog reports itself, instead of being moved to that point.
        DialogPipeEditor placed(handler.get(), QString(), name, false, QPoint(-1, -1));
        QDialog plain;
        QCOMPARE(placed.pos(), plain.pos());
    }

    void editorForExistingPortShowsRecord_data()
    {
        QTest::addColumn<int>("protocol");
        QTest::addColumn<QString>("protocolText");

        // The column is declared as int, and Qt Test checks the streamed type against it, hence
        // the casts from the enumerator.
        QTest::newRow("tcp") << int(KSPipeListHandler::ProtocolTcp) << QStringLiteral("TCP");
        QTest::newRow("udp") << int(KSPipeListHandler::ProtocolUdp) << QStringLiteral("UDP");
    }

    void editorForExistingPortShowsRecord()
    {
        QFETCH(int, protocol);
        QFETCH(QString, protocolText);

        // With several addresses the last one differs from the default choice. For three addresses
        // the expected index is 2, which a dialog that ignores the record would miss because it
        // would stay at 0.
        const QString hostAddress = localAddresses.last();
        // Written out instead of calling addLabPort(), which is fixed to TCP, because the protocol
        // changes with the row.
        QCOMPARE(handler->portSetNetwork(QStringLiteral("Lab"), hostAddress, 4000,
                                         QStringLiteral("10.1.2.3"), 5000, protocol, 150, false),
                 NetworkPipeOk);

        QString name = QStringLiteral("Lab");
        // The title is empty and the name is locked; the position is left to the default argument.
        DialogPipeEditor dialog(handler.get(), QString(), name, true);
        EditorForm form(dialog);
        QVERIFY(form.complete());

        QVERIFY(dialog.isEditMode());
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Edit network connection"));
        QCOMPARE(form.name->text(), QStringLiteral("Lab"));
        QVERIFY(!form.name->isEnabled());
        QCOMPARE(form.localAddress->currentIndex(), localAddresses.size() - 1);
        QCOMPARE(form.localPort->value(), 4000);
        QCOMPARE(form.protocol->currentText(), protocolText);
        QCOMPARE(form.remoteAddress->text(), QStringLiteral("10.1.2.3"));
        QCOMPARE(form.remotePort->value(), 5000);
        QCOMPARE(form.timeout->value(), 150);
    }

    void editorForPortWithVanishedLocalAddressSelectsFirst()
    {
        // A valid address that is not one of this machine's.
        const QString gone = QStringLiteral("203.0.113.77");
        // Guards the premise of the test: if the machine did have this address, the combo box
        // would find it and the fallback to the first entry would not be exercised.
        QVERIFY(!localAddresses.contains(gone));
        addLabPort(gone);

        QString name = QStringLiteral("Lab");
        DialogPipeEditor dialog(handler.get(), QStringLiteral("Edit selected network port"), name);
        EditorForm form(dialog);
        QVERIFY(form.complete());
        QVERIFY(dialog.isEditMode());
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Edit selected network port"));
        // The stored address has no entry in the list, so the selection has to fall back to index
        // 0 and not to "nothing selected", which would be -1.
        QCOMPARE(form.localAddress->currentIndex(), 0);

        // OK stores the address that is shown, not the vanished one.
        dialog.done(QDialog::Accepted);
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        // The registry keeps addresses in canonical form, which may be spelled differently from
        // the text in the combo box, so the expected value goes through the same conversion.
        QCOMPARE(handler->portGet(QStringLiteral("Lab")).getHostAddress(),
                 KSPipeListHandler::canonicalAddress(localAddresses.first()));
    }

    void okStoresEnteredPort_data()
    {
        QTest::addColumn<QString>("protocolText");
        QTest::addColumn<int>("storedProtocol");

        // Each row pairs the text chosen in the combo box with the value the registry must hold,
        // which catches a swapped mapping in either direction.
        QTest::newRow("tcp") << QStringLiteral("TCP") << int(KSPipeListHandler::ProtocolTcp);
        QTest::newRow("udp") << QStringLiteral("UDP") << int(KSPipeListHandler::ProtocolUdp);
    }

    void okStoresEnteredPort()
    {
        QFETCH(QString, protocolText);
        QFETCH(int, storedProtocol);

        // The editor writes the accepted name back into this variable, so it is a named string
        // declared before the dialog and outlives it.
        QString name = QStringLiteral("New");
        DialogPipeEditor dialog(handler.get(), QStringLiteral("Create new network port"), name);
        EditorForm form(dialog);
        QVERIFY(form.complete());
        // Shown first, so that the later check for an invisible dialog proves that OK closed it. A
        // dialog that was never shown would pass that check anyway.
        dialog.show();

        form.name->setText(QStringLiteral("Bench"));
        // setCurrentText() on a combo box that is not editable selects the entry with exactly this
        // text and does nothing when there is none.
        form.protocol->setCurrentText(protocolText);
        form.localPort->setValue(2001);
        form.remoteAddress->setText(QStringLiteral("10.0.20.7"));
        form.remotePort->setValue(2002);
        form.timeout->setValue(222);
        clickOk(form.buttons);

        QVERIFY(!dialog.isVisible());
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        // Two ways to learn the result are checked: the caller's string, changed through the
        // reference, and the getter of the dialog.
        QCOMPARE(name, QStringLiteral("Bench"));
        QCOMPARE(dialog.getPortName(), QStringLiteral("Bench"));

        const tPipeDetails record = handler->portGet(QStringLiteral("Bench"));
        QVERIFY(record.isValid());
        QVERIFY(!record.isSerial());
        QCOMPARE(record.getProtocol(), storedProtocol);
        // The local address is not touched in this test, so the default selection, the first
        // address, is what must be stored.
        QCOMPARE(record.getHostAddress(),
                 KSPipeListHandler::canonicalAddress(localAddresses.first()));
        QCOMPARE(record.getHostPort(), 2001);
        QCOMPARE(record.getClientAddress(), QStringLiteral("10.0.20.7"));
        QCOMPARE(record.getClientPort(), 2002);
        QCOMPARE(record.getTimeout(), 222);
        // Not a temporary port: it is listed without the temporary ones.
        QVERIFY(handler->portGetAll(false).contains(QStringLiteral("Bench")));
    }

    void refusedOkShowsMessageAndStaysOpen_data()
    {
        QTest::addColumn<QString>("portName");
        QTest::addColumn<QString>("remoteAddress");
        QTest::addColumn<QString>("message");

        QTest::newRow("empty-name") << QString() << QStringLiteral("10.0.0.1") << kInvalidNameText;
        // Written in lower case on purpose: the refusal of COM names must not depend on the case,
        // although the message spells it 'COMx'.
        QTest::newRow("com-name") << QStringLiteral("com3") << QStringLiteral("10.0.0.1")
                                  << kInvalidNameText;
        QTest::newRow("slash-name") << QStringLiteral("lab/1") << QStringLiteral("10.0.0.1")
                                    << kInvalidNameText;
        // The input mask lets 256 through because it looks at digits only, so the group range has
        // to be checked when OK is pressed.
        QTest::newRow("remote-group-above-255")
            << QStringLiteral("Bench") << QStringLiteral("10.0.0.256") << kInvalidRemoteText;
        // With the input mask set, an empty text leaves the three dots in the field. The dialog
        // therefore sees "..." rather than an empty string and must refuse that as well.
        QTest::newRow("remote-empty-groups")
            << QStringLiteral("Bench") << QString() << kInvalidRemoteText;
    }

    void refusedOkShowsMessageAndStaysOpen()
    {
        QFETCH(QString, portName);
        QFETCH(QString, remoteAddress);
        QFETCH(QString, message);

        // Taken with the temporary ports included, so that a refused entry which was stored as a
        // temporary one would be noticed too.
        const QStringList portsBefore = handler->portGetAll(true);
        QString name = QStringLiteral("New");
        DialogPipeEditor dialog(handler.get(), QStringLiteral("Create new network port"), name);
        EditorForm form(dialog);
        QVERIFY(form.complete());
        dialog.show();

        form.name->setText(portName);
        form.remoteAddress->setText(remoteAddress);
        dialog.done(QDialog::Accepted);

        // QDialog::done() hides the dialog, so a refusal has to return before the base class is
        // reached. The same dialog object is then used again below for the corrected attempt.
        QVERIFY(dialog.isVisible());
        QVERIFY(form.errorIcon->isVisible());
        QVERIFY(form.errorString->isVisible());
        QCOMPARE(form.errorString->text(), message);
        QCOMPARE(handler->portGetAll(true), portsBefore);
        // The caller's string must keep its value until an OK is accepted; a refused one may not
        // write to it.
        QCOMPARE(name, QStringLiteral("New"));

        // Corrected, the next OK goes through.
        form.name->setText(QStringLiteral("Bench"));
        form.remoteAddress->setText(QStringLiteral("10.0.0.1"));
        clickOk(form.buttons);
        QVERIFY(!dialog.isVisible());
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QCOMPARE(name, QStringLiteral("Bench"));
        QVERIFY(handler->portGet(QStringLiteral("Bench")).isValid());
    }

    void remoteAddressFieldTakesDigitsOnly()
    {
        QString name = QStringLiteral("New");
        DialogPipeEditor dialog(handler.get(), QString(), name);
        EditorForm form(dialog);
        QVERIFY(form.complete());
        // clear() empties the four groups but leaves the dots of the mask, so typing starts in the
        // first group.
        form.remoteAddress->clear();
        form.remoteAddress->setFocus();
        QTest::keyClicks(form.remoteAddress, QStringLiteral("1a0.b"));
        // Traced: 1 is taken, a is refused, 0 is taken, the dot matches a separator the mask
        // already holds, and b is refused. That leaves 10 in the first group and three empty
        // groups behind their dots.
        QCOMPARE(form.remoteAddress->text(), QStringLiteral("10..."));
    }

    void editRenamesAndReplacesPort()
    {
        addLabPort(localAddresses.first());
        // The collection calls return an error text, so an empty string means success. "Line" gets
        // the port as a member to show below what a rename does to memberships.
        QCOMPARE(handler->collectionCreate(QStringLiteral("Line")), QString());
        QCOMPARE(handler->collectionAddPorts(QStringLiteral("Line"), {QStringLiteral("Lab")}),
                 QString());

        QString name = QStringLiteral("Lab");
        DialogPipeEditor dialog(handler.get(), QStringLiteral("Edit selected network port"), name);
        EditorForm form(dialog);
        QVERIFY(form.complete());
        // Name and contents change in one OK, which takes both a rename and a replacement of the
        // stored record.
        form.name->setText(QStringLiteral("Lab 2"));
        form.protocol->setCurrentText(QStringLiteral("UDP"));
        form.remotePort->setValue(5001);
        clickOk(form.buttons);

        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QCOMPARE(name, QStringLiteral("Lab 2"));
        QVERIFY(!handler->portGet(QStringLiteral("Lab")).isValid());
        const tPipeDetails record = handler->portGet(QStringLiteral("Lab 2"));
        QVERIFY(record.isValid());
        QCOMPARE(record.getProtocol(), int(KSPipeListHandler::ProtocolUdp));
        // Address and timeout were not edited, so the values loaded from the old record must
        // survive the replacement.
        QCOMPARE(record.getClientAddress(), QStringLiteral("10.1.2.3"));
        QCOMPARE(record.getClientPort(), 5001);
        QCOMPARE(record.getTimeout(), 150);
        // The collection must list the new name and no longer the old one: the change has to
        // arrive as a rename of the same port, not as a second port beside it.
        QCOMPARE(handler->collectionGetPorts(QStringLiteral("Line")),
                 QStringList{QStringLiteral("Lab 2")});
    }

    // A rename to a name the registry refuses changes nothing and says why:
    // a taken name, or a serial line's name (the invalid-name text and a
    // sentence of its own).
    void editRenameRefusedChangesNothing_data()
    {
        QTest::addColumn<QString>("newName");
        QTest::addColumn<QString>("message");
        QTest::newRow("taken-name") << QStringLiteral("Other") << kNameExistsText;
        QTest::newRow("serial-line-name")
            << QStringLiteral("ttyS0")
            << kInvalidNameText + QStringLiteral("\nThe name 'ttyS0' is reserved for a serial line.");
    }

    void editRenameRefusedChangesNothing()
    {
        QFETCH(QString, newName);
        QFETCH(QString, message);
        addLabPort(localAddresses.first());
        // The remote ports are all different: 5000 for "Lab", 2 for "Other" and 7000 for the entry
        // that is to be refused. Whichever record had been overwritten by mistake would be
        // recognisable by its number.
        QCOMPARE(handler->portSetNetwork(QStringLiteral("Other"), localAddresses.first(), 1,
                                         QStringLiteral("10.9.9.9"), 2, 0, 100, false),
                 NetworkPipeOk);

        QString name = QStringLiteral("Lab");
        DialogPipeEditor dialog(handler.get(), QString(), name);
        EditorForm form(dialog);
        QVERIFY(form.complete());
        dialog.show();
        form.name->setText(newName);
        form.remotePort->setValue(7000);
        dialog.done(QDialog::Accepted);

        QVERIFY(dialog.isVisible());
        QCOMPARE(form.errorString->text(), message);
        QCOMPARE(name, QStringLiteral("Lab"));
        // The rename comes before the replacement, so when it is refused the new remote port must
        // not reach the old record either.
        QCOMPARE(handler->portGet(QStringLiteral("Lab")).getClientPort(), 5000);
        QCOMPARE(handler->portGet(QStringLiteral("Other")).getClientPort(), 2);
        // Nothing was stored under the new name (the machine may have a
        // serial line of that name).
        QVERIFY(handler->portGet(newName).getClientPort() != 7000);
    }

    // The rename succeeds, the replace is refused: the port now carries the
    // entered name, and a corrected OK renames from that name.
    void editAfterRefusedReplaceContinuesFromNewName()
    {
        addLabPort(localAddresses.first());

        QString name = QStringLiteral("Lab");
        DialogPipeEditor dialog(handler.get(), QString(), name);
        EditorForm form(dialog);
        QVERIFY(form.complete());
        dialog.show();
        // The name is free and valid while the address is not (300 is above 255), so the first
        // step succeeds and only the second one fails.
        form.name->setText(QStringLiteral("Lab 2"));
        form.remoteAddress->setText(QStringLiteral("300.1.2.3"));
        dialog.done(QDialog::Accepted);

        QVERIFY(dialog.isVisible());
        QCOMPARE(form.errorString->text(), kInvalidRemoteText);
        // The rename is not rolled back: "Lab" is already gone while the dialog is still open, and
        // the record under "Lab 2" has its old remote address.
        QVERIFY(!handler->portGet(QStringLiteral("Lab")).isValid());
        QCOMPARE(handler->portGet(QStringLiteral("Lab 2")).getClientAddress(),
                 QStringLiteral("10.1.2.3"));
        // Both still give the name the dialog was opened with, since they follow only an accepted
        // OK and not the rename in between.
        QCOMPARE(name, QStringLiteral("Lab"));
        QCOMPARE(dialog.getPortName(), QStringLiteral("Lab"));

        // A third name shows which one the dialog renames from. "Lab" is no longer registered, so
        // only a rename starting at "Lab 2" can succeed.
        form.name->setText(QStringLiteral("Lab 3"));
        form.remoteAddress->setText(QStringLiteral("10.1.2.4"));
        dialog.done(QDialog::Accepted);

        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QVERIFY(!dialog.isVisible());
        QCOMPARE(name, QStringLiteral("Lab 3"));
        QVERIFY(!handler->portGet(QStringLiteral("Lab 2")).isValid());
        QCOMPARE(handler->portGet(QStringLiteral("Lab 3")).getClientAddress(),
                 QStringLiteral("10.1.2.4"));
        // Exactly one entry: the two attempts together must not leave a duplicate behind.
        QCOMPARE(handler->portGetAll(true).count(QStringLiteral("Lab 3")), 1);
    }

    void cancelLeavesRegistryAndName()
    {
        addLabPort(localAddresses.first());
        // A copy of the whole record, so that the comparison after Cancel covers more than the one
        // field edited here.
        const tPipeDetails before = handler->portGet(QStringLiteral("Lab"));

        QString name = QStringLiteral("Lab");
        DialogPipeEditor dialog(handler.get(), QString(), name);
        EditorForm form(dialog);
        QVERIFY(form.complete());
        dialog.show();
        form.name->setText(QStringLiteral("Changed"));
        form.remotePort->setValue(1);
        QTest::mouseClick(form.buttons->button(QDialogButtonBox::Cancel), Qt::LeftButton);

        QVERIFY(!dialog.isVisible());
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        QCOMPARE(name, QStringLiteral("Lab"));
        QCOMPARE(handler->portGet(QStringLiteral("Lab")), before);
        QVERIFY(!handler->portGet(QStringLiteral("Changed")).isValid());
    }

    // ---- Collection dialog ------------------------------------------------

    void collectionDialogShowsName()
    {
        // Unlike the port editor, this dialog is told its mode by the last argument and shows the
        // name it was given instead of a fixed suggestion.
        QString name = QStringLiteral("New collection");
        DialogPipeCollection dialog(handler.get(), QStringLiteral("Enter new collection name"),
                                    name, false);
        CollectionForm form(dialog);
        QVERIFY(form.complete());
        QVERIFY(!dialog.isEditMode());
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Enter new collection name"));
        QVERIFY(dialog.windowFlags().testFlag(Qt::Tool));
        QCOMPARE(form.name->text(), QStringLiteral("New collection"));
        QVERIFY(!form.errorIcon->isVisibleTo(&dialog));
        QVERIFY(!form.errorString->isVisibleTo(&dialog));
        QVERIFY(!form.buttons->button(QDialogButtonBox::Ok)->icon().isNull());
        QVERIFY(!form.buttons->button(QDialogButtonBox::Cancel)->icon().isNull());
    }

    void collectionOk_data()
    {
        // An empty message means that OK is expected to succeed; otherwise it is the text the
        // error label must show. The expected collections are written in sorted order.
        QTest::addColumn<bool>("editing");
        QTest::addColumn<QString>("entered");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QStringList>("collectionsAfter");

        // The registry holds "Line 1" and "Line 2"; the dialog opens for "Line 1".
        const QStringList unchanged{QStringLiteral("Line 1"), QStringLiteral("Line 2")};
        QTest::newRow("create")
            << false << QStringLiteral("Line 3") << QString()
            << QStringList{QStringLiteral("Line 1"), QStringLiteral("Line 2"),
                           QStringLiteral("Line 3")};
        QTest::newRow("create-empty") << false << QString() << kCollectionInvalidText
                                      << unchanged;
        // The escaped literal is the three characters a\b, with a single backslash.
        QTest::newRow("create-slash") << false << QStringLiteral("a\\b") << kCollectionInvalidText
                                      << unchanged;
        QTest::newRow("create-taken-other-case")
            << false << QStringLiteral("line 2") << kCollectionExistsText << unchanged;
        QTest::newRow("rename")
            << true << QStringLiteral("Line 9") << QString()
            << QStringList{QStringLiteral("Line 2"), QStringLiteral("Line 9")};
        QTest::newRow("rename-taken") << true << QStringLiteral("Line 2") << kCollectionExistsText
                                      << unchanged;
        QTest::newRow("rename-empty") << true << QString() << kCollectionInvalidText << unchanged;
        // The name is taken, but by the collection being edited itself, so this must not be
        // reported as a duplicate.
        QTest::newRow("rename-own-name") << true << QStringLiteral("Line 1") << QString()
                                         << unchanged;
    }

    void collectionOk()
    {
        QFETCH(bool, editing);
        QFETCH(QString, entered);
        QFETCH(QString, message);
        QFETCH(QStringList, collectionsAfter);

        addLabPort(localAddresses.first());
        QCOMPARE(handler->collectionCreate(QStringLiteral("Line 1")), QString());
        QCOMPARE(handler->collectionCreate(QStringLiteral("Line 2")), QString());
        QCOMPARE(handler->collectionAddPorts(QStringLiteral("Line 1"), {QStringLiteral("Lab")}),
                 QString());

        QString name = QStringLiteral("Line 1");
        DialogPipeCollection dialog(handler.get(), QStringLiteral("Enter new collection name"),
                                    name, editing);
        CollectionForm form(dialog);
        QVERIFY(form.complete());
        dialog.show();
        form.name->setText(entered);
        clickOk(form.buttons);

        QStringList collections = handler->collectionGetAll();
        // Sorting makes the comparison independent of the order in which the registry returns the
        // names.
        collections.sort();
        // Stands before the branch, so the refused rows are also checked for an unchanged
        // registry.
        QCOMPARE(collections, collectionsAfter);
        if (message.isEmpty()) {
            QVERIFY(!dialog.isVisible());
            QCOMPARE(dialog.result(), int(QDialog::Accepted));
            QCOMPARE(name, entered);
            if (editing) // the members move with the name
                QCOMPARE(handler->collectionGetPorts(entered), QStringList{QStringLiteral("Lab")});
        } else {
            QVERIFY(dialog.isVisible());
            QVERIFY(form.errorIcon->isVisible());
            QVERIFY(form.errorString->isVisible());
            QCOMPARE(form.errorString->text(), message);
            QCOMPARE(name, QStringLiteral("Line 1"));
        }
    }

    // The registry knows no collection of this name, so a rename would be
    // refused with "Collection name not found": accepted means not asked.
    void renameToOwnNameDoesNotAskRegistry()
    {
        QString name = QStringLiteral("Nowhere");
        DialogPipeCollection dialog(handler.get(), QString(), name, true);
        CollectionForm form(dialog);
        QVERIFY(form.complete());
        dialog.show();
        // The field is left as it was filled, so the entered name equals the name the dialog was
        // opened with.
        dialog.done(QDialog::Accepted);

        QVERIFY(!dialog.isVisible());
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QCOMPARE(name, QStringLiteral("Nowhere"));
        // Accepting must not create the collection either; the registry stays as empty as it was.
        QVERIFY(handler->collectionGetAll().isEmpty());
    }

    void collectionCancelChangesNothing()
    {
        QString name = QStringLiteral("New collection");
        DialogPipeCollection dialog(handler.get(), QString(), name, false);
        CollectionForm form(dialog);
        QVERIFY(form.complete());
        dialog.show();
        // A name that would be accepted with OK, so that only the rejection can be what keeps it
        // out of the registry.
        form.name->setText(QStringLiteral("Line 5"));
        dialog.done(QDialog::Rejected);

        QVERIFY(!dialog.isVisible());
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        QCOMPARE(name, QStringLiteral("New collection"));
        QVERIFY(handler->collectionGetAll().isEmpty());
    }
};

// The test class with Q_OBJECT is defined in a source file and not in a header, so the moc output
// has to be included below. Without it the class would have no meta-object code, and Qt Test finds
// the test slots through the meta-object.
FLASH_TEST_GUI_MAIN(TestPortDialogs)
#include "tst_portdialogs.moc"
