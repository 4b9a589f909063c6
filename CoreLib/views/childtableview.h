#pragma once
// ChildTableView: a table counterpart of the device tree view for child
// lists. Right-clicks and tool-tip events over a cell become requests, rows
// follow the height of their contents when their data changes, and the
// current cell always selects its whole row.

#include <QModelIndex>
#include <QPoint>
#include <QTableView>

class ChildTableView : public QTableView
{
    Q_OBJECT

public:
    explicit ChildTableView(QWidget *parent = nullptr);

    void setModel(QAbstractItemModel *model) override;
    void setSelectionModel(QItemSelectionModel *selectionModel) override;

signals:
    void sigContextMenuRequest(QModelIndex index, int column, QPoint globalPos);
    void sigToolTipRequest(QModelIndex index, int column, QPoint globalPos);

protected:
    // A tool-tip event that the cells left unanswered becomes a request.
    bool event(QEvent *event) override;

private slots:
    void onCustomContextMenuRequested(QPoint pos);
    void onDataChanged(QModelIndex topLeft, QModelIndex bottomRight);
    void onCurrentChanged(QModelIndex current, QModelIndex previous);
};
