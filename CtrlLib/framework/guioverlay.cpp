/*
 * Paints one of two messages across the parent widget. The constructor installs the layer as an
 * event filter on the parent, and the events seen there lead either to followParent, which refits
 * and raises the layer, or to a repaint. The chosen message is not stored: paintEvent asks
 * shownMessage each time, so setters and enabled changes only need update().
 */
#include "guioverlay.h"

#include <QEvent>
#include <QPainter>

namespace {

constexpr int kShadeAlpha = 160;  // opacity of the shade under a disabled message
constexpr int kMessageMarginPx = 8;

} // namespace

GUIOverlay::GUIOverlay(QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    if (parent)
        parent->installEventFilter(this);
    followParent();
}

QString GUIOverlay::shownMessage() const
{
    const QWidget *target = parentWidget();
    if (target && !target->isEnabled() && !disabledMessage.isEmpty())
        return disabledMessage;
    return overlayMessage;
}

void GUIOverlay::setDisabledMessage(QString message)
{
    disabledMessage = message;
    update();
}

void GUIOverlay::setOverlayMessage(QString message)
{
    overlayMessage = message;
    update();
}

bool GUIOverlay::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget()) {
        switch (event->type()) {
        case QEvent::Resize:
        case QEvent::ChildAdded:
        case QEvent::ChildPolished:
        case QEvent::Show:
            followParent();
            break;
        case QEvent::EnabledChange:
            update();
            break;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void GUIOverlay::followParent()
{
    QWidget *target = parentWidget();
    if (!target)
        return;
    // Child geometry is in the parent's coordinates, so the parent's rect, which starts at 0,0,
    // covers it exactly.
    setGeometry(target->rect());
    raise();
}

void GUIOverlay::paintEvent(QPaintEvent *event)
{
    Q_UNUSED(event)
    const QString message = shownMessage();
    if (message.isEmpty())
        return;

    QPainter painter(this);
    // The message is not empty here, so an empty disabled message cannot match, and a disabled
    // parent with only an overlay message gets no shade.
    const bool disabledShown = message == disabledMessage && parentWidget()
                               && !parentWidget()->isEnabled();
    if (disabledShown) {
        QColor shade = palette().color(QPalette::Window);
        shade.setAlpha(kShadeAlpha);
        painter.fillRect(rect(), shade);
    }
    // The layer is disabled along with its parent; the Active group keeps the text from being
    // greyed.
    painter.setPen(palette().color(QPalette::Active, QPalette::WindowText));
    painter.drawText(rect().adjusted(kMessageMarginPx, kMessageMarginPx, -kMessageMarginPx,
                                     -kMessageMarginPx),
                     Qt::AlignCenter | Qt::TextWordWrap, message);
}
