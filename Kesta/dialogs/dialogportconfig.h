#pragma once
// DialogPortConfig: the modal dialog in which the user manages the port
// registry: the port list, the network ports (created, edited and deleted
// through DialogPipeEditor or found by DialogDeviceScan), the named port
// collections and their members (named through DialogPipeCollection), and
// the advanced bus-scan settings.
//
// It works on the registry in memory through the bus manager's facade; every
// change goes there at once, and only Save writes the settings file. Discard
// reloads the file. Each opening builds a new dialog for one modal run
// (KSHandler::createPortConfigDialog).

#include "kspipelisthandler.h"

#include <QDialog>
#include <QPointer>
#include <QString>

class KSHandler;
class QCheckBox;
class QComboBox;
class QFrame;
class QGroupBox;
class QLabel;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class QResizeEvent;
class QSpinBox;
class QToolButton;

class DialogPortConfig : public QDialog
{
    Q_OBJECT

public:
    // x and y place the dialog's top-left corner unless both are -1.
    DialogPortConfig(KSHandler *handler, QString title, bool showCollections, int x, int y,
                     QWidget *parent = nullptr);

public slots:
    // Connected by the manager to sigShowForcedFullRangeScan: while the
    // forced full-range scan is on, the scan controls are locked and show
    // legacy and specific scanning checked over the range 0 to 255.
    void showForcedFullRangeScan(bool fullrange);

    void PortCreate();
    void PortDelete();
    void PortEdit();
    void PortItemRowChanged(int currentRow);
    void PortItemPressed(QListWidgetItem *item);
    void DeviceScan();
    void CollectionCreate();
    void CollectionDelete();
    void CollectionEdit();
    void CollPortItemRowChanged(int currentRow);
    void CollPortItemPressed(QListWidgetItem *item);
    void CurrCollTextChanged(QString collname);
    void Config_Save();
    void Config_Discard();
    void AddCollectionItem();
    void DelCollectionItem();
    void AdvancedSettingsChanged();
    void LegacyScanningChanged();
    void SpecificScanStatusChanged();
    void SpecificScanRangeChangedLow(int value);
    void SpecificScanRangeChangedHigh(int value);
    void SerialportTimeoutChanged(int value);

protected:
    // Keeps the port list level with the member list beside it.
    void resizeEvent(QResizeEvent *event) override;

private:
    // Refills the collection box and both lists from the registry, selecting
    // the named collection and port when they are not empty.
    void refreshLists(QString collectionToSelect, QString portToSelect);
    // Enables the buttons for the current collection and the selected port.
    void updateButtons();

    void buildForm();

    // The port named by the focused list's current row when it is a network
    // port (only those can be edited or deleted), else an invalid record.
    tPipeDetails selectedNetworkPort() const;
    // Runs the network port editor on `name` and selects the port it accepted.
    void runPortEditor(const QString &title, QString name);

    // Adds the ports selected in `list` to the current collection, or
    // removes them from it, and refreshes the lists.
    using tMemberChange = QString (KSHandler::*)(const QString &, const QStringList &);
    void changeMembers(QListWidget *list, tMemberChange change);

    QPointer<KSHandler> handler;
    bool showCollections = true;
    // Mirror of the two range spin boxes.
    quint8 scanRangeStart = 0;
    quint8 scanRangeEnd = 0;

    QFrame *framePorts = nullptr;
    QLabel *labelHAdjust = nullptr;
    QLabel *label = nullptr;
    QToolButton *toolButPortCreate = nullptr;
    QToolButton *toolButPortDelete = nullptr;
    QToolButton *toolButEthScan = nullptr;
    QToolButton *toolButPortEdit = nullptr;
    QListWidget *listWidgetPorts = nullptr;

    QFrame *frameCollection = nullptr;
    QLabel *label_2 = nullptr;
    QToolButton *toolButCollCreate = nullptr;
    QToolButton *toolButCollDelete = nullptr;
    QToolButton *toolButCollEdit = nullptr;
    QComboBox *comboBoxCollection = nullptr;
    QToolButton *toolButCollAppendPipe = nullptr;
    QToolButton *toolButCollRemovePipe = nullptr;
    QListWidget *listWidgetCollections = nullptr;

    QCheckBox *chkboxAdvancedSettings = nullptr;
    QGroupBox *grpboxAdvancedSettings = nullptr;
    QCheckBox *chkBoxLegacy = nullptr;
    QCheckBox *chkBoxEnableScanRange = nullptr;
    QSpinBox *spinBoxAddrLow = nullptr;
    QLabel *label_3 = nullptr;
    QSpinBox *spinBoxAddrHigh = nullptr;
    QLabel *label_4 = nullptr;
    QSpinBox *spinBoxSerialportTimeout = nullptr;
    QWidget *scanOptionsWidget = nullptr;

    QPushButton *pushButSave = nullptr;
    QPushButton *pushButDiscard = nullptr;
};
