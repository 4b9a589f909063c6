/*
 * Builds a list entry from two child labels and shows hover on the text part. setIconPosition
 * rebuilds the row, while setText and setIcon change a part and ask the surrounding layout to
 * measure again. The size hint is derived from both parts, because QLabel's own text stays empty.
 */
#include "iconlabel.h"

#include "stylerepolish.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QVariant>

namespace {

constexpr int kOwnMarginPx = 5;
constexpr int kHintExtraWidthPx = 16;

} // namespace

IconLabel::IconLabel(const QString &text, QWidget *parent) : QLabel(parent)
{
    shown = true;
    textLabel = new QLabel(text, this);
    iconLabel = new QLabel(this);
    setMargin(kOwnMarginPx);
    iconPosition = 0;
    buildLayout();
}

void IconLabel::buildLayout()
{
    // The old layout must go before setLayout can install another. Both labels stay alive as
    // children of this widget, so they can be placed again.
    delete layout();
    auto *box = new QHBoxLayout;
    box->setContentsMargins(0, 0, 0, 0);
    switch (iconPosition) {
    case 1:
        box->addWidget(iconLabel);
        box->addStretch(0);
        box->addWidget(textLabel);
        iconLabel->show();
        break;
    case 2:
        box->addWidget(textLabel);
        box->addStretch();
        box->addWidget(iconLabel);
        iconLabel->show();
        break;
    default:
        box->addWidget(textLabel);
        // Outside the layout the icon part takes no room.
        iconLabel->hide();
        break;
    }
    setLayout(box);
}

void IconLabel::setIconPosition(int position)
{
    iconPosition = position;
    buildLayout();
}

void IconLabel::setText(const QString &text)
{
    textLabel->setText(text);
    updateGeometry();
}

QString IconLabel::text() const
{
    return textLabel->text();
}

void IconLabel::setIcon(const QPixmap &icon)
{
    iconLabel->setPixmap(icon);
    updateGeometry();
}

QSize IconLabel::sizeHint() const
{
    const QSize icon = iconLabel->sizeHint();
    const QSize text = textLabel->sizeHint();
    // An icon hint of 16 x 16 and a text hint of 40 x 13 give 40 + 16 + 16 = 72 wide and 16 high.
    return QSize(icon.width() + text.width() + kHintExtraWidthPx, qMax(icon.height(), text.height()));
}

bool IconLabel::event(QEvent *event)
{
    switch (event->type()) {
    case QEvent::Enter:
    case QEvent::HoverEnter:
        setTextHovered(true);
        break;
    case QEvent::Leave:
    case QEvent::HoverLeave:
    // Hiding ends the hover too, so an entry hidden under the pointer does not come back
    // highlighted.
    case QEvent::Hide:
        setTextHovered(false);
        break;
    default:
        break;
    }
    return QLabel::event(event);
}

void IconLabel::setTextHovered(bool hovered)
{
    // Enter and HoverEnter can both report one pointer move; the comparison saves the second
    // repolish. A property not yet set reads as false.
    if (textLabel->property("hovered").toBool() == hovered)
        return;
    textLabel->setProperty("hovered", hovered);
    repolishWidget(textLabel);
}
