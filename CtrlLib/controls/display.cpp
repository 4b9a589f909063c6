/*
 * Cuts a text into fixed-width fields and paints each one centred in its own cell. setText does
 * the substitutions and the cutting and asks for a repaint; paintEvent only draws the stored
 * fields. The field count and width are set once in the constructor, with negative values raised
 * to 0.
 */
#include "display.h"

#include <QFontMetrics>
#include <QPainter>
#include <QStyleOption>

namespace {

constexpr int kCellPaddingPx = 8;
constexpr int kCellGapPx = 6;
constexpr int kMinHeightPx = 36;

} // namespace

Display::Display(int count, int width, const QStringList &subs, QWidget *parent)
    : QWidget(parent), fieldCount(qMax(0, count)), fieldWidth(qMax(0, width)), substitutions(subs)
{
    // The sheet paints the background of a plain QWidget subclass only
    // with this attribute.
    setAttribute(Qt::WA_StyledBackground, true);
    for (int i = 0; i < fieldCount; ++i)
        fields.append(QString());
}

void Display::setText(QString text)
{
    fields.clear();
    // Applied in list order, each to the result of the one before: "ab" then "bc" turns a into c.
    for (const QString &substitution : qAsConst(substitutions)) {
        if (substitution.size() >= 2)
            text.replace(substitution.at(0), substitution.at(1), Qt::CaseSensitive);
    }
    // With 4 fields of 4, "12345678" gives "1234", "5678" and two empty fields; characters after
    // the 16th are dropped.
    for (int i = 0; i < fieldCount; ++i)
        fields.append(text.mid(fieldWidth * i, fieldWidth));
    update();
}

QSize Display::sizeHint() const
{
    const QFontMetrics metrics(font());
    const int cell = metrics.horizontalAdvance(QString(qMax(1, fieldWidth), QLatin1Char('0'))) + 2 * kCellPaddingPx;
    // For 4 fields whose digits take 32 pixels a cell is 48, and the width 4 * 48 + 3 * 6 + 16 =
    // 226.
    const int width = fieldCount * cell + qMax(0, fieldCount - 1) * kCellGapPx + 2 * kCellPaddingPx;
    return QSize(width, qMax(kMinHeightPx, metrics.height() + 2 * kCellPaddingPx));
}

void Display::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    QStyleOption option;
    option.initFrom(this);
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
    // The background is already drawn; leaving here avoids a division by zero below.
    if (fieldCount <= 0)
        return;

    const QRect area = rect().adjusted(kCellPaddingPx, kCellPaddingPx / 2, -kCellPaddingPx, -kCellPaddingPx / 2);
    const int cellWidth = (area.width() - (fieldCount - 1) * kCellGapPx) / fieldCount;
    painter.setPen(palette().color(QPalette::WindowText));
    painter.setFont(font());
    for (int i = 0; i < fieldCount; ++i) {
        const QRect cell(area.left() + i * (cellWidth + kCellGapPx), area.top(), cellWidth, area.height());
        painter.drawText(cell, Qt::AlignCenter, fields.value(i));
    }
}
