#pragma once
// DialogConnect: the scan progress dialog of the main window. It follows the
// bus manager and shows one progress bar per port from the port's opening
// report to its closed report: "Opening <port>", then the scan's address
// within the port's scan range, "Closing <port>" when the port begins to
// close. The dialog shows itself (centred on its parent) while at least one
// bar is visible and hides itself when none is. "Abort" stops every running
// bus scan. It is application-modal while shown and has no title-bar buttons.

#include <QDialog>
#include <QHash>
#include <QPointer>
#include <QString>

class KSHandler;
class PortProgressBar;
class QLabel;
class QProgressBar;
class QPushButton;
class QVBoxLayout;

class DialogConnect : public QDialog
{
    Q_OBJECT

public:
    // handler may be null: then nothing is followed and "Abort" does nothing.
    DialogConnect(KSHandler *handler, QWidget *parent = nullptr);
    ~DialogConnect() override;

    // Single shot before a resize after bars were hidden or changed.
    static constexpr int kResizeDelayMs = 1;

private slots:
    void on_butAbortScan_clicked();
    void doResize();
    void onControllerOpening(QString pipename);
    void onControllerOpened(QString pipename);
    void onControllerClosing(QString pipename);
    void onControllerClosed(QString pipename);
    void onControllerBusScanStarted(QString pipename);
    void onControllerBusScanProgress(QString pipename, uchar curDevId, uchar maxDevId);
    void onControllerBusScanDeviceFound(QString pipename, uchar deviceId, ushort deviceType);
    void onControllerBusScanEnded(QString pipename, bool aborted);
    void onBusScanCompleted(bool aborted);

private:
    void setupForm();
    // The port's bar, or null when the port has none.
    PortProgressBar *barOf(const QString &pipename) const;
    // Sets the bar's range to the port's scan range as the controller holds
    // it; false when the bus manager has no controller for the port.
    bool applyScanRange(QProgressBar *bar, const QString &pipename) const;
    // Shows the dialog (centred on its parent) while a bar is visible and
    // hides it when none is.
    void updateVisibility();

    QLabel *lbProgressMsg = nullptr;
    QVBoxLayout *verticalLayout = nullptr;
    QPushButton *butAbortScan = nullptr;
    QVBoxLayout *barsLayout = nullptr;
    KSHandler *handler = nullptr;
    QHash<QString, QPointer<PortProgressBar>> bars;
};
