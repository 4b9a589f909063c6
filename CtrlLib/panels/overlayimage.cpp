/*
 * Keeps one pixmap, derives the widget's size limits from it and draws it centred at the largest
 * size that fits.
 */
#include "overlayimage.h"

#include <QPainter>

namespace {

constexpr int kReducedWidthPx = 200;

} // namespace

OverlayImage::OverlayImage(QWidget *parent) : QWidget(parent)
{
}

void OverlayImage::setImage(QPixmap newImage)
{
    image = newImage;
    setMaximumWidth(image.width());
    setMaximumHeight(image.height());
    // Scaled just to learn the height that goes with the reduced width: an 800 x 600 image gives a
    // minimum of 200 x 150.
    const QPixmap reduced = image.scaledToWidth(kReducedWidthPx, Qt::FastTransformation);
    setMinimumWidth(reduced.width());
    setMinimumHeight(reduced.height());
    updateGeometry();
    update();
}

QSize OverlayImage::sizeHint() const
{
    return image.isNull() ? QWidget::sizeHint() : image.size();
}

void OverlayImage::paintEvent(QPaintEvent *)
{
    if (image.isNull())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // In a 400 x 400 widget an 800 x 600 image becomes 400 x 300 and starts at y = (400 - 300) / 2
    // = 50.
    const QSize fitted = image.size().scaled(size(), Qt::KeepAspectRatio);
    const QRect target(QPoint((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);
    painter.drawPixmap(target, image);
}
