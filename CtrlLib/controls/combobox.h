#pragma once
// ComboBox: a label that shows the current entry of its DropDown. A click
// opens the drop-down under the label; a choice there goes through
// checkCurrentIndex. In single mode a box with exactly one entry sets
// "single-mode" on itself and its drop-down, so the sheet drops the arrow.

#include <QLabel>
#include <QString>
#include <QStringList>

class DropDown;

class ComboBox : public QLabel
{
    Q_OBJECT

public:
    explicit ComboBox(QWidget *parent = nullptr);

    void addItem(const QString &text);
    void addItems(const QStringList &texts);
    int count() const;
    // Clamped to the entries; on an empty box the index becomes -1 and the
    // label empty. No signal.
    void setCurrentIndex(int index);
    int currentIndex() const { return current; }
    QString currentText() const;
    void setItemText(int index, const QString &text);
    void setItemVisible(int index, bool visible);
    void setSingleMode(bool enable);
    bool isSingleModeRequested() const { return singleModeRequested; }

    DropDown *getDropDown() const { return dropDown; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void currentIndexChanged(int index);
    void activated(int index);

public slots:
    void clear();
    void checkCurrentIndex(int index);

protected:
    void mousePressEvent(QMouseEvent *event) override;

private:
    void setLabel(const QString &text);

    DropDown *dropDown = nullptr;
    int current = -1;
    bool singleModeRequested = false;
};
