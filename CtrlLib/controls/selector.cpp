#include "selector.h"

#include "stylerepolish.h"

#include "dropdown.h"

#include <QEvent>
#include <QMouseEvent>

Selector::Selector(const QString &text, QWidget *parent) : QLabel(text, parent)
{
    dropDown = new DropDown(this);
    dropDown->setWindowFlags(Qt::Popup);
    dropDown->installEventFilter(this);
    connect(dropDown, SIGNAL(itemSelected(int)), this, SLOT(onItemSelected(int)));
}

bool Selector::isItemShown(int index) const
{
    return dropDown->isItemShown(index);
}

void Selector::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QLabel::mousePressEvent(event);
        return;
    }
    event->accept();
    emit clicked(true);
    dropDown->adjustSize();
    // Right-aligned under the label: the selector sits at the right edge.
    const QPoint bottomRight = mapToGlobal(QPoint(width(), height()));
    dropDown->move(bottomRight.x() - dropDown->width(), bottomRight.y());
    dropDown->show();
}

bool Selector::eventFilter(QObject *watched, QEvent *event)
{
    // A pop-up closes on its own when the user clicks elsewhere.
    if (watched == dropDown && event->type() == QEvent::Hide)
        emit clicked(false);
    return QLabel::eventFilter(watched, event);
}

void Selector::onItemSelected(int index)
{
    if (!dropDown->isItemShown(index))
        return;
    dropDown->hide();
    emit itemSelected(index);
}

QSize Selector::sizeHint() const
{
    // The sheet's padding keeps room for the arrow or the image.
    const QMargins box = styleSheetBox(this);
    return QLabel::sizeHint().grownBy(box);
}

QSize Selector::minimumSizeHint() const
{
    return QLabel::minimumSizeHint().grownBy(styleSheetBox(this));
}
