#pragma once
// TTMenu: a menu that shows the tooltip of the entry under the mouse (a
// plain QMenu shows none), and hides it again as soon as anything else
// happens in the menu.

#include <QMenu>

class TTMenu : public QMenu
{
    Q_OBJECT

public:
    using QMenu::QMenu;

protected:
    bool event(QEvent *event) override;
};
