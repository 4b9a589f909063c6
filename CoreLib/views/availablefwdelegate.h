#pragma once
// AvailableFWDelegate: the delegate of a module row's firmware choice column
// (module column id 20, application, or 24, bootloader). It opens an
// AvailableFWEditor in each of its module cells, fills it from the cell's
// display value and writes the user's choice back into the model:
//
//   cell value                     editor
//   tFirmwareDelegateDetails       drop-down and upload button, enabled
//   no value                       as an empty offer: nothing shown, enabled
//   int >= 0 (upload progress)     progress bar only
//   int < 0                        disabled, contents unchanged; an editor
//                                  that shows nothing yet shows its
//                                  drop-down and button greyed out
//
// The cell's value is for its editor and is never painted as text: a cell
// whose editor shows nothing (no value, or an editor not yet opened) is
// empty, never "-1" or a bare percentage.
//
// A commit writes the editor's size hint with role 13, then the chosen
// tFirmwareDetails with role 259 (upload now) after an upload button press,
// else with role 258 (version chosen). Cells that are not its own module
// cells (isDelegateColumn) are handled like the base delegate.
#include "dhstyleddevicedelegate.h"

class AvailableFWDelegate : public DHStyledDeviceDelegate
{
    Q_OBJECT

public:
    // Item data roles written by the delegate.
    static constexpr int kChooseVersionRole = Qt::UserRole + 2; // chosen tFirmwareDetails
    static constexpr int kUploadRequestRole = Qt::UserRole + 3; // tFirmwareDetails to upload

    // columnId: 20 or 24; parent: the view.
    AvailableFWDelegate(int columnId, QObject *parent);
    ~AvailableFWDelegate() override;

    // True: every module cell of the column keeps its editor open.
    bool hasEditor() const override;

    // The cell's stored editor size (role 13) when both sides are >= 0,
    // else the base size hint; the same on every cell of the column.
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    // Its own module cells: the background, selection and focus of the
    // item, without the value's text.
    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override;
    // Deletes the editor later, not at once.
    void destroyEditor(QWidget *editor, const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *model,
                      const QModelIndex &index) const override;
    void updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                              const QModelIndex &index) const override;

private slots:
    // Commits the editor that sent sigActionRequested.
    void slotPriActionRequested();
};
