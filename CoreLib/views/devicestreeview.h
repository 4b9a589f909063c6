#pragma once
// DevicesTreeView: the tree view of the device tree. It shows a
// DeviceStatusModel (or a DeviceSelectorModel) and
// - turns right-clicks and unanswered tool-tip events on cells into requests
//   to the model (sigContextMenuRequest, sigToolTipRequest, connected to the
//   model's slotItemContextMenu and slotItemToolTipRequest by setModel);
// - opens the persistent editors of every module row inserted under a port,
//   in each cell whose delegate is a DHStyledItemDelegate with an editor;
// - keeps the columns sized to their contents while autoResize is on (all
//   columns on expand and collapse, changed columns at most once per
//   kContentResizeWindowMs; columns left waiting in a window are sized when
//   it ends);
// - optionally offers a header menu to show and hide columns and to switch
//   automatic sizing;
// - reports the header's saved state (QHeaderView::saveState) when the user
//   moves, resizes, hides or sorts columns, and restores one on request.
//
// The header configuration (menu, movable sections and the state
// connections) follows the header in use, also the DHTreeHeaderView that
// setModel installs for a DeviceStatusModel. GUI thread only.

#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QModelIndex>
#include <QPoint>
#include <QStyleOptionViewItem>
#include <QTimer>
#include <QTreeView>
#include <QVector>

class QAction;
class QHeaderView;

class DevicesTreeView : public QTreeView
{
    Q_OBJECT

public:
    // Content changes resize their columns at most once in this window.
    static constexpr qint64 kContentResizeWindowMs = 2500;

    DevicesTreeView(bool sortable, bool columnsSelectable, bool columnsMovable,
                    bool autoResizeSelectable, QWidget *parent = nullptr);
    ~DevicesTreeView() override;

    void setModel(QAbstractItemModel *model) override;
    void doItemsLayout() override;

    bool isAutoResize() const { return autoResize; }
    // The header menu's entries, one per model column (position order).
    QList<QAction *> getColumnActions() const { return columnActions; }
    QAction *getAutoResizeAction() const { return autoResizeAction; }

signals:
    void sigContextMenuRequest(QModelIndex index, QWidget *widget, int column, QPoint globalPos);
    void sigToolTipRequest(QModelIndex index, QWidget *widget, int column, QPoint globalPos);
    // The header's saved state after a change by the user.
    void sigSettingsChanged(QByteArray state);
    void sigAutoResizeChanged(bool enable);

public slots:
    // Restores a header state saved earlier, unless it is the current one.
    void setSettings(QByteArray state);
    // Switches automatic column sizing; switching on does not resize by itself.
    void setAutoResize(bool enable);

protected:
    bool event(QEvent *event) override;
    void changeEvent(QEvent *event) override;
    // A change of one text or image cell of a module row repaints that cell
    // without measuring the row again; a change of a cell with a persistent
    // editor refreshes the editor and measures the row again only when the
    // cell's own height changed; every other change takes the base view's
    // course, which re-measures the changed rows' heights. A column shown or
    // hidden (by the column menu or a restored header state) has every row
    // measured again in the next layout pass.
    void dataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight,
                     const QVector<int> &roles = QVector<int>()) override;

private slots:
    void onResizeColumnsToContent(QModelIndex topLeft, QModelIndex bottomRight,
                                  QVector<int> roles = QVector<int>());
    void onResizeAllColumnsToContent();
    // The end of a window with columns left waiting.
    void onResizeWindowEnded();
    void onCustomContextMenuRequested(QPoint pos);
    void onColumnShowHideContextMenuRequested(QPoint pos);
    void onColumnShowHide(bool shown);
    void refreshShowHideActions();
    void refreshRowSettings(QModelIndex parent, int first, int last);
    void onSectionMoved(int logicalIndex, int oldVisualIndex, int newVisualIndex);
    void onSectionResized(int logicalIndex, int oldSize, int newSize);
    void onSortIndicatorChanged(int logicalIndex, Qt::SortOrder order);

private:
    // The column menu of the header (tool tip, policy, menu connection).
    void configureHeaderMenu(QHeaderView *headerView);
    // Movable sections and the connections that report the header's state.
    void configureHeaderSections(QHeaderView *headerView);
    // Connects the model's signal to the view's slot (or the view's signal
    // to the model's slot) once, when the model has that member.
    void connectModelSignal(const char *modelSignal, const char *viewSlot);
    void connectViewSignal(const char *viewSignal, const char *modelSlot);
    void disconnectModel(QAbstractItemModel *model);
    // The header text of a column from the column-id lists of a device tree
    // proxy, or from the model's own header for any other model.
    QString columnHeaderText(int position) const;
    int columnActionCount() const;
    // The height a cell with a persistent editor asks of its row.
    int cellHeightHint(const QModelIndex &index, const QWidget *editor) const;
    // Records the height an editor's cell asks of its row; true when it
    // differs from the one recorded before (or none was).
    bool rememberCellHeight(QWidget *editor, int height);
    // Measures the changed cell's row again now, or in the next layout pass
    // when many rows changed at once.
    void measureRowAgain(const QModelIndex &topLeft, const QModelIndex &bottomRight,
                         const QVector<int> &roles);
    // Leaves every row to the next layout pass, which measures it again.
    void measureAllRowsAgain();
    // The view's style option for size hints, kept until the font, style,
    // palette, locale, direction or icon size changes.
    const QStyleOptionViewItem &measuringOption() const;

    const bool sortable;
    const bool columnsSelectable;
    const bool columnsMovable;
    const bool autoResizeSelectable;
    bool autoResize;
    QElapsedTimer resizeTimer;
    QList<QAction *> columnActions;
    QAction *autoResizeAction = nullptr;
    QList<int> pendingColumns;
    // The height each persistent editor's cell asked of its row when it was
    // last measured.
    QHash<const QWidget *, int> editorCellHeights;
    // Rows measured at once in one burst of changes, before the rest is left
    // to the next layout pass.
    static constexpr int kRowsMeasuredPerBurst = 8;
    int rowsMeasuredInBurst = 0;
    bool rowsLayoutPending = false;
    mutable QStyleOptionViewItem measuringOptionCache;
    mutable bool measuringOptionValid = false;
    // Runs at the end of the window while columns wait, so that a change
    // with no later one after it is sized all the same.
    QTimer pendingResizeTimer;
    // Sizes the waiting columns once the window has ended, else arms the
    // timer for its end.
    void resizePendingColumns();
};
