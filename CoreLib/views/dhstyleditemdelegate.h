#pragma once
// DHStyledItemDelegate: the base of the device tree's own delegates. It adds
// one question to QStyledItemDelegate: whether the cells it serves keep an
// editor open at all times. The device view (DevicesTreeView) asks it for
// every cell of each module row inserted under a port and opens a
// persistent editor where the answer is true.
#include <QStyledItemDelegate>

class DHStyledItemDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    explicit DHStyledItemDelegate(QObject *parent = nullptr);
    ~DHStyledItemDelegate() override;

    // True when the delegate's cells get a persistent editor. The base
    // answers false: a delegate that only paints has no editor.
    virtual bool hasEditor() const;
};
