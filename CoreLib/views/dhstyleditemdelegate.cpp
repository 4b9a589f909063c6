// DHStyledItemDelegate: the persistent-editor question of the device tree's
// delegates.
#include "dhstyleditemdelegate.h"

DHStyledItemDelegate::DHStyledItemDelegate(QObject *parent) : QStyledItemDelegate(parent) {}

DHStyledItemDelegate::~DHStyledItemDelegate() = default;

bool DHStyledItemDelegate::hasEditor() const
{
    return false;
}
