#pragma once
// OverlayImage: shows an image scaled into the widget with its aspect ratio
// kept. The widget may shrink to the image's width of 200 pixels and grow
// to the image's own size.

#include <QPixmap>
#include <QWidget>

class OverlayImage : public QWidget
{
    Q_OBJECT

public:
    explicit OverlayImage(QWidget *parent = nullptr);

    QPixmap getImage() const { return image; }
    QSize sizeHint() const override;

public slots:
    void setImage(QPixmap image);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QPixmap image;
};
