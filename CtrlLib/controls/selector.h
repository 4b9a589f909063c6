#pragma once
// Selector: a label with a DropDown of choices. A click opens the
// drop-down (clicked(true)) or closes it again (clicked(false)); choosing
// an offered entry closes it and reports the entry's index through
// itemSelected. Entries whose shown flag is cleared are not offered.

#include <QLabel>

class DropDown;

class Selector : public QLabel
{
    Q_OBJECT

public:
    explicit Selector(const QString &text = QString(), QWidget *parent = nullptr);

    bool isItemShown(int index) const;
    DropDown *getDropDown() const { return dropDown; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void clicked(bool show);
    void itemSelected(int index);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private slots:
    void onItemSelected(int index);

private:
    DropDown *dropDown = nullptr;
};
