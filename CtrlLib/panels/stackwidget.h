#pragma once
// stackWidget: a stack of pages of which one is visible. Pages are added
// with addWidget and removed with removeWidget (reported by widgetRemoved
// with the page's position); a page deleted elsewhere keeps its position as
// an empty entry.

#include <QList>
#include <QPointer>
#include <QWidget>

class QGridLayout;

class stackWidget : public QWidget
{
    Q_OBJECT

public:
    explicit stackWidget(QWidget *parent = nullptr);

    // Appends a page (hidden unless it is the first) and gives its position.
    int addWidget(QWidget *page);
    // Takes a page out of the stack (it stays alive, without a parent).
    void removeWidget(QWidget *page);

    int count() const { return pages.size(); }
    QWidget *widget(int index) const { return pages.value(index); }
    int getCurrentIndex() const { return currentIndex; }

signals:
    void currentChanged(int index);
    void widgetRemoved(int index);

public slots:
    void setCurrentIndex(int index);
    void setCurrentWidget(QWidget *widget);

private:
    QGridLayout *grid = nullptr;
    QList<QPointer<QWidget>> pages;
    int currentIndex = -1;
};
