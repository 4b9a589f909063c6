/*
 * Paints a small arrow button whose direction follows a stored state and whose image changes under
 * the mouse. The state changes through setShowState alone, so a click by itself does not turn the
 * arrow.
 */
#include "showhidebutton.h"

#include "ctrllibresources.h"

#include <QPainter>
#include <QPixmap>

namespace {

constexpr int kButtonSize = 16;
constexpr int kArrowSize = 10;

} // namespace

ShowHideButton::ShowHideButton(QWidget *parent)
    : QPushButton(parent)
{
    ctrlLibInitResources();
    setFixedSize(kButtonSize, kButtonSize);
    setFlat(true);
    setFocusPolicy(Qt::NoFocus);
}

QSize ShowHideButton::sizeHint() const
{
    return QSize(kButtonSize, kButtonSize);
}

void ShowHideButton::setShowState(bool newShown)
{
    if (newShown == shown)
        return;
    shown = newShown;
    update();
}

void ShowHideButton::paintEvent(QPaintEvent *)
{
    const QString name = underMouse() ? QStringLiteral("downArrow10Hover.png")
                                      : QStringLiteral("downArrow10.png");
    const QPixmap arrow(QStringLiteral(":/CtrlLib/images/images/") + name);
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (!isEnabled())
        painter.setOpacity(0.4);
    // With the origin at the button's centre the rotation turns the arrow about its own middle,
    // drawn from -5 to 5. Since y points down, -90 degrees is counter-clockwise and takes down to
    // right.
    painter.translate(width() / 2.0, height() / 2.0);
    // The arrow points down over a shown column, to the right over a folded one.
    if (!shown)
        painter.rotate(-90.0);
    painter.drawPixmap(QRectF(-kArrowSize / 2.0, -kArrowSize / 2.0, kArrowSize, kArrowSize),
                       arrow, QRectF(arrow.rect()));
}
