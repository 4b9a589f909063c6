#pragma once
// GUIOverlay: a see-through layer over its parent widget that carries two
// messages. While the parent is disabled and a disabled message is set, the
// layer shades the parent and shows that message; otherwise a set overlay
// message is shown over the parent. The layer follows its parent's size,
// stays above the parent's other children and lets every mouse event pass.

#include <QString>
#include <QWidget>

class GUIOverlay : public QWidget
{
    Q_OBJECT

public:
    explicit GUIOverlay(QWidget *parent = nullptr);

    QString getDisabledMessage() const { return disabledMessage; }
    QString getOverlayMessage() const { return overlayMessage; }
    // The message the layer shows now; empty when it shows nothing.
    QString shownMessage() const;

public slots:
    void setDisabledMessage(QString message);
    void setOverlayMessage(QString message);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void followParent();

    QString disabledMessage;
    QString overlayMessage;
};
