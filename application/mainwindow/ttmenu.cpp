/*
 * Overrides the menu's event handler to show or hide the tooltip first, then passes every event on
 * to QMenu.
 */
#include "ttmenu.h"

#include <QHelpEvent>
#include <QToolTip>

bool TTMenu::event(QEvent *event)
{
    QAction *active = activeAction();
    if (event->type() == QEvent::ToolTip && active) {
        const auto *help = static_cast<QHelpEvent *>(event);
        // QAction::toolTip falls back to the action's text without '&'.
        QToolTip::showText(help->globalPos(), active->toolTip());
    } else {
        QToolTip::hideText();
    }
    return QMenu::event(event);
}
