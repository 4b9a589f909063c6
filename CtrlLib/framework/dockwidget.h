#pragma once
// DockWidget: a dock of the framework main window that remembers where and
// how it first appeared (area, visibility, size at its first resize), so that
// the window can put it back there, and the area it was last moved to.

#include <QDockWidget>

class DockWidget : public QDockWidget
{
    Q_OBJECT

public:
    DockWidget(const QString &title, Qt::DockWidgetArea area, bool visible,
               QWidget *parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());

    Qt::DockWidgetArea getInitialArea() const { return initialArea; }
    Qt::DockWidgetArea getCurrentArea() const { return currentArea; }
    bool getInitialVisible() const { return initialVisible; }
    // -1 until the first resize has been seen.
    int getInitialWidth() const { return initialWidth; }
    int getInitialHeight() const { return initialHeight; }
    bool isSized() const { return sized; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private slots:
    void onDockLocationChanged(Qt::DockWidgetArea area);

private:
    Qt::DockWidgetArea initialArea;
    Qt::DockWidgetArea currentArea;
    bool initialVisible;
    int initialWidth = -1;
    int initialHeight = -1;
    bool sized = false;
};
