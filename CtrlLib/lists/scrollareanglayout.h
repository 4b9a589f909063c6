#pragma once
// ScrollAreaNGLayout: a top-to-bottom layout whose entries can exchange
// places directly (swapWidgets), which the standard Qt layouts cannot.
// Every entry gets the full width and the height of its size hint; hidden
// widgets take no room.

#include <QLayout>
#include <QList>

class ScrollAreaNGLayout : public QLayout
{
    Q_OBJECT

public:
    explicit ScrollAreaNGLayout(QWidget *parent = nullptr);
    ~ScrollAreaNGLayout() override;

    void addItem(QLayoutItem *item) override;
    int count() const override;
    QLayoutItem *itemAt(int index) const override;
    QLayoutItem *takeAt(int index) override;
    Qt::Orientations expandingDirections() const override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect &rect) override;

    // Exchanges the entries of widgets a and b; nothing when either is null
    // or not in this layout, or when both are the same widget.
    void swapWidgets(QWidget *a, QWidget *b);

private:
    QSize stackedSize(bool minimum) const;

    QList<QLayoutItem *> entries;  // in display order
};
