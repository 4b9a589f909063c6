/*
 * Holds at most one owned object per key, deleted on replacement, removal or destruction.
 */
#include "dhtreeheaderview.h"

DHTreeHeaderView::DHTreeHeaderView(QWidget *parent) : QHeaderView(Qt::Horizontal, parent)
{
    setSectionsClickable(true);
}

DHTreeHeaderView::~DHTreeHeaderView()
{
    qDeleteAll(objects);
}

void DHTreeHeaderView::setObject(int key, QObject *object)
{
    QObject *previous = objects.take(key);
    // Setting the same object again must not delete it.
    if (previous != object)
        delete previous;
    if (object)
        objects.insert(key, object);
}
