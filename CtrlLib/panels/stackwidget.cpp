/*
 * Keeps a list of pages parallel to one shared grid cell and switches between them by visibility.
 * All switching ends in setCurrentIndex, which ignores the index already current; -1 means that no
 * page is chosen.
 */
#include "stackwidget.h"

#include <QGridLayout>

stackWidget::stackWidget(QWidget *parent) : QWidget(parent)
{
    // Every page sits in the same cell; hidden pages take no room.
    grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
}

int stackWidget::addWidget(QWidget *page)
{
    if (!page)
        return -1;
    page->hide();
    grid->addWidget(page, 0, 0);
    pages.append(page);
    if (pages.size() == 1)
        setCurrentIndex(0);
    return pages.size() - 1;
}

void stackWidget::removeWidget(QWidget *page)
{
    const int index = page ? pages.indexOf(page) : -1;
    if (index < 0)
        return;
    pages.removeAt(index);
    grid->removeWidget(page);
    page->hide();
    page->setParent(nullptr);
    // Removing an earlier page shifts the current one down without currentChanged, as the same
    // page stays visible.
    if (index < currentIndex) {
        --currentIndex;
    } else if (index == currentIndex) {
        // Without this reset setCurrentIndex could take the successor for the page already shown.
        // Removing page 1 of three while current shows the old page 2, now at 1.
        currentIndex = -1;
        if (!pages.isEmpty())
            setCurrentIndex(qMin(index, pages.size() - 1));
    }
    emit widgetRemoved(index);
}

void stackWidget::setCurrentIndex(int index)
{
    if (index < 0 || index >= pages.size() || index == currentIndex)
        return;
    for (int i = 0; i < pages.size(); ++i) {
        if (QWidget *page = pages.at(i))
            page->setVisible(i == index);
    }
    currentIndex = index;
    emit currentChanged(index);
}

void stackWidget::setCurrentWidget(QWidget *widget)
{
    const int index = pages.indexOf(widget);
    if (index < 0 || index == currentIndex)
        return;
    setCurrentIndex(index);
}
