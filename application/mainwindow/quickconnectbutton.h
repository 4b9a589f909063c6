#pragma once
// QuickConnectButton: the large button at the top left of the main window.
// It reads "Connect" while no port is open and "Disconnect" while one is,
// and asks the window to connect or to disconnect; it opens and closes
// nothing itself.

#include <QPushButton>
#include <QString>

class KSHandler;

class QuickConnectButton : public QPushButton
{
    Q_OBJECT

public:
    // The button's fixed size, in pixels.
    static constexpr int kWidthPx = 98;
    static constexpr int kHeightPx = 55;

    // handler is the bus manager (not owned).
    QuickConnectButton(KSHandler *handler, QWidget *parent = nullptr);
    ~QuickConnectButton() override;

signals:
    void sigQuickConnectClicked();
    void sigQuickDisConnectClicked();

private slots:
    void onQuickConnectButtonClick();
    void onControllerOpened(QString pipename);
    void onControllerOpenFail(QString pipename, QString errMsg);
    void onControllerClosed(QString pipename);
    void onBusScanningEnded(bool aborted);

private:
    bool anyPortOpen() const;
    void updateButton();

    KSHandler *handler = nullptr;
};
