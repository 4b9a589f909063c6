#pragma once
// DHLogDelegate: a delegate with a save / cancel button for a log cell. The
// button shows "Save log" while no save runs and "Cancel" while one does;
// slotSaveCancelClicked toggles between the two. Whoever uses the delegate
// supplies the button and connects its click to the slot.
#include <QAbstractButton>
#include <QPointer>
#include <QStyledItemDelegate>

class DHLogDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    // button may be null; its text is set to "Save log".
    explicit DHLogDelegate(QAbstractButton *button = nullptr, QObject *parent = nullptr);
    ~DHLogDelegate() override;

    QAbstractButton *getButton() const { return button.data(); }
    bool isSaving() const { return saving; }

public slots:
    // Flips saving and relabels the button: "Cancel" when a save starts,
    // "Save log" when it is cancelled.
    void slotSaveCancelClicked();

private:
    QPointer<QAbstractButton> button;
    bool saving = false;
};
