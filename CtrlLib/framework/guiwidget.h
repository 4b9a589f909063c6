#pragma once
// GUIWidget: a widget with a GUIOverlay over its contents, through which it
// shows a disabled message and an overlay message. It announces when it is
// shown or hidden.

#include <QString>
#include <QWidget>

class GUIOverlay;

class GUIWidget : public QWidget
{
    Q_OBJECT

public:
    explicit GUIWidget(QWidget *parent = nullptr);

    GUIOverlay *getOverlay() const { return overlay; }

signals:
    void visibilityStateChanged(bool visible);

public slots:
    void setDisabledMessage(QString message);
    void setOverlayMessage(QString message);

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    GUIOverlay *overlay = nullptr;
};
