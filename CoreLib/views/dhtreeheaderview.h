#pragma once
// DHTreeHeaderView: the horizontal header a device tree view gets for the
// status tree. Its sections are clickable. It keeps a map of objects by key
// (nothing in this program fills it) and deletes them all with itself.

#include <QHeaderView>
#include <QMap>

class DHTreeHeaderView : public QHeaderView
{
    Q_OBJECT

public:
    explicit DHTreeHeaderView(QWidget *parent = nullptr);
    ~DHTreeHeaderView() override;

    // Takes ownership of object under key; an object already kept under
    // that key is deleted. A null object only removes the key.
    void setObject(int key, QObject *object);
    // The object kept under key, or null.
    QObject *object(int key) const { return objects.value(key); }

private:
    QMap<int, QObject *> objects;
};
