// AvailableFWDelegate: the firmware choice editors of a module column, their
// filling from the cell value and the commit of a choice or upload request.
#include "availablefwdelegate.h"

#include "availablefweditor.h"
#include "devicedata.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QStyle>

// Puts a firmware editor into the module cells of one column and moves data both ways between it
// and the model. On the way in, setEditorData turns the display value into an offer, a progress or
// a disabled state. On the way out, the editor's sigActionRequested reaches
// slotPriActionRequested, whose commitData makes the view call setModelData. Painting, creating,
// filling, committing and placing fall back to QStyledItemDelegate for cells that isDelegateColumn
// rejects.
AvailableFWDelegate::AvailableFWDelegate(int columnId, QObject *parent)
    : DHStyledDeviceDelegate(columnId, parent)
{
}

AvailableFWDelegate::~AvailableFWDelegate() = default;

bool AvailableFWDelegate::hasEditor() const
{
    return true;
}

QSize AvailableFWDelegate::sizeHint(const QStyleOptionViewItem &option,
                                    const QModelIndex &index) const
{
    // A cell without a stored size yields QSize(-1, -1) here, which fails the test and leads to
    // the base hint; a stored QSize(0, 0) passes and is returned as it is.
    const QSize stored = index.data(Qt::SizeHintRole).toSize();
    if (stored.width() >= 0 && stored.height() >= 0)
        return stored;
    return QStyledItemDelegate::sizeHint(option, index);
}

void AvailableFWDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                const QModelIndex &index) const
{
    if (!isDelegateColumn(index)) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    QStyleOptionViewItem item(option);
    initStyleOption(&item, index);
    // Must come after initStyleOption, which fills the text from the display value; cleared
    // earlier, the text would be painted behind the editor.
    item.text.clear();
    const QWidget *widget = option.widget;
    QStyle *style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &item, painter, widget);
}

QWidget *AvailableFWDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                                           const QModelIndex &index) const
{
    if (!isDelegateColumn(index))
        return QStyledItemDelegate::createEditor(parent, option, index);
    auto *editor = new AvailableFWEditor(parent);
    // All editors share this one slot, which tells them apart by sender().
    connect(editor, &AvailableFWEditor::sigActionRequested, this,
            &AvailableFWDelegate::slotPriActionRequested);
    return editor;
}

void AvailableFWDelegate::destroyEditor(QWidget *editor, const QModelIndex &index) const
{
    Q_UNUSED(index)
    // The editor may be the sender of the commit that closed it.
    if (editor)
        editor->deleteLater();
}

void AvailableFWDelegate::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    auto *fwEditor = qobject_cast<AvailableFWEditor *>(editor);
    if (!fwEditor || !isDelegateColumn(index)) {
        QStyledItemDelegate::setEditorData(editor, index);
        return;
    }
    const QVariant value = index.data(Qt::DisplayRole);
    // The progress of an upload (or -1) is an integer; the firmware offer is
    // a tFirmwareDelegateDetails; no value reads as an empty offer.
    bool isNumber = false;
    // isNumber decides the branch, not percent: an offer record or a missing value skips toInt and
    // leaves it false. So 45 goes on to showProgress(45), -1 to showDisabled(), and an empty cell
    // to the offer branch with a default record.
    const int percent = value.isValid()
                                && value.userType() != qMetaTypeId<tFirmwareDelegateDetails>()
                            ? value.toInt(&isNumber)
                            : 0;
    if (!isNumber) {
        const tFirmwareDelegateDetails details = value.value<tFirmwareDelegateDetails>();
        // The offer goes in before the selection, because setSelectedFirmware looks the record's
        // text up in the drop-down and the offered list. Enabling undoes an earlier
        // showDisabled().
        fwEditor->setAvailableFirmware(details.available);
        fwEditor->setSelectedFirmware(details.selected);
        fwEditor->setEnabled(true);
        return;
    }
    if (percent < 0) {
        fwEditor->showDisabled();
        return;
    }
    fwEditor->showProgress(percent);
}

void AvailableFWDelegate::setModelData(QWidget *editor, QAbstractItemModel *model,
                                       const QModelIndex &index) const
{
    auto *fwEditor = qobject_cast<AvailableFWEditor *>(editor);
    if (!fwEditor || !model || !isDelegateColumn(index)) {
        QStyledItemDelegate::setModelData(editor, model, index);
        return;
    }
    const QVariant record = QVariant::fromValue(fwEditor->selectedFirmware());
    // The delegate's sizeHint() reads this role back, so the cell can take the size of what its
    // editor shows.
    model->setData(index, fwEditor->sizeHint(), Qt::SizeHintRole);
    model->setData(index, record,
                   fwEditor->uploadRequested() ? kUploadRequestRole : kChooseVersionRole);
}

void AvailableFWDelegate::updateEditorGeometry(QWidget *editor,
                                               const QStyleOptionViewItem &option,
                                               const QModelIndex &index) const
{
    if (!isDelegateColumn(index)) {
        QStyledItemDelegate::updateEditorGeometry(editor, option, index);
        return;
    }
    if (editor)
        editor->setGeometry(option.rect);
}

void AvailableFWDelegate::slotPriActionRequested()
{
    // sender() is set only while a signal is being delivered; on a direct call it is null and
    // nothing is committed.
    if (auto *editor = qobject_cast<AvailableFWEditor *>(sender()))
        emit commitData(editor);
}
