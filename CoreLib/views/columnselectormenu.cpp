/*
 * Both event handlers offer the event to triggerCheckableAction first and pass it to QMenu only
 * when that returns false, because QMenu's own handling would close the menu.
 */
#include "columnselectormenu.h"

#include <QAction>
#include <QKeyEvent>
#include <QMouseEvent>

ColumnSelectorMenu::ColumnSelectorMenu(QWidget *parent) : QMenu(parent) {}

bool ColumnSelectorMenu::triggerCheckableAction()
{
    QAction *action = activeAction();
    // No active entry, a plain one or a disabled one is left to QMenu.
    if (!action || !action->isCheckable() || !action->isEnabled())
        return false;
    action->trigger();
    return true;
}

void ColumnSelectorMenu::keyPressEvent(QKeyEvent *event)
{
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        && triggerCheckableAction()) {
        event->accept();
        return;
    }
    QMenu::keyPressEvent(event);
}

void ColumnSelectorMenu::mouseReleaseEvent(QMouseEvent *event)
{
    if (triggerCheckableAction()) {
        event->accept();
        return;
    }
    QMenu::mouseReleaseEvent(event);
}
