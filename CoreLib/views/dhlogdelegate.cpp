// DHLogDelegate: the save / cancel toggle of a log cell's button.
#include "dhlogdelegate.h"

DHLogDelegate::DHLogDelegate(QAbstractButton *button, QObject *parent)
    : QStyledItemDelegate(parent), button(button)
{
    if (button)
        button->setText(tr("Save log"));
}

DHLogDelegate::~DHLogDelegate() = default;

void DHLogDelegate::slotSaveCancelClicked()
{
    const bool wasSaving = saving;
    saving = !saving;
    if (!button)
        return;
    button->setText(wasSaving ? tr("Save log") : tr("Cancel"));
}
