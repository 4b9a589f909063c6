#pragma once
// QWidgetNG: the library's plain widget. It adds nothing to QWidget except
// that it paints the background, border and image the style sheet gives it,
// which a QWidget subclass does not do by itself.

#include <QWidget>

class QWidgetNG : public QWidget
{
    Q_OBJECT

public:
    explicit QWidgetNG(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};
