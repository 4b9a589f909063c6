#pragma once
// AutoShutdownDialog: a count-down before the program ends by itself after
// an automatic run in the window. exec() returns Accepted when the count-down
// ran out and Rejected when the user cancelled.

#include <QDialog>

class QLabel;
class QTimer;

class AutoShutdownDialog : public QDialog
{
    Q_OBJECT

public:
    // Delay of the first count (the full number of seconds shows at once).
    static constexpr int kFirstCountDelayMs = 1;
    // Time between two counts.
    static constexpr int kCountIntervalMs = 1000;

    explicit AutoShutdownDialog(int seconds, QWidget *parent = nullptr);

    int remainingSeconds() const { return remaining; }

private slots:
    void slotCountDown();

private:
    int remaining = 0;
    QLabel *countLabel = nullptr;
    QTimer *countTimer = nullptr;
};
