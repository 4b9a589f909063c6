#pragma once
// ColumnSelectorMenu: the header menu of a device tree view. Choosing a
// checkable entry (Return, keypad Enter or a mouse release) toggles it and
// keeps the menu open, so that several columns can be shown or hidden in
// one go; any other entry closes the menu as usual.

#include <QMenu>

class ColumnSelectorMenu : public QMenu
{
    Q_OBJECT

public:
    explicit ColumnSelectorMenu(QWidget *parent = nullptr);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    // Triggers the active action when it is checkable; false otherwise.
    bool triggerCheckableAction();
};
