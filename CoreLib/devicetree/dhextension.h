#pragma once
// DHExtension: the base class of the extensions that plug-ins attach to the
// rows of the device tree (a root row, a port row or a module row) or to the
// main window. The tree's rows, models and delegates ask an extension for the
// cells of extension columns (ids above 99), tool tips, context-menu entries
// and the control panel's contents; the device coordinator places, starts
// and waits for extensions.
//
// An extension is created not started. extStart() (or the coordinator's start
// sequence, which sets `started` and emits sigExtStarted() itself) starts it
// once; extStop() clears the state flags. A subclass that wants a periodic
// main loop creates `mainLoopTimer` as a single-shot timer connected to
// priExtMainloopHandling() and starts it: while started, each tick runs one
// extMainLoopStep() and re-arms the timer; the first tick after a stop emits
// sigExtStopped() and lets the loop end.
//
// Everything runs in the main thread.

#include "dhtreetypes.h"
#include "textensiondetails.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariant>

class DHDataItem;
class QMenu;
class QTimer;
class QWidget;

class DHExtension : public QObject
{
    Q_OBJECT

public:
    explicit DHExtension(QObject *parent = nullptr);
    ~DHExtension() override;

    // Registers tChains and the descriptor records as meta-types (once per
    // process), so they can travel in queued signals and variants.
    static void registerMetaTypes();

    // A copy of the lines the extension collected for display.
    QStringList getLogLines() const;
    // Empties the collected lines (the user's "clear log" on a module row).
    void clearLogLines();

    // State read and set by the device coordinator and its wait loops.
    bool started = false;            // set once by the start, cleared by extStop()
    bool ready = false;              // the extension's readiness (isExtReady()); cleared by extStop()
    QPointer<QTimer> mainLoopTimer;  // the subclass's main-loop timer, or null
    QStringList logLines;            // lines shown in the rows' extension tool tips

    // The extension's descriptor. The base returns the empty descriptor.
    virtual tExtensionDetails extensionDetails() const;
    // Whether the extension is ready. The base answers `ready`.
    virtual bool isExtReady() const;
    // Three hooks the host keeps in the interface but never calls; the base
    // does nothing.
    virtual void extReserved1();
    virtual void extReserved2();
    virtual void extReserved3();
    // The current row of a view changed; sourceItem is that row. An extension
    // may set bits in result (ExtCurrentHandled ends the walk up the tree).
    // The base leaves result alone.
    virtual void extItemCurrent(tChains chain, DHDataItem *sourceItem, DHExtCurrentFlags &result);
    // Adds entries to the context menu being built for a cell of item. The
    // base adds nothing.
    virtual void extItemContextMenu(tChains chain, DHDataItem *item, QWidget *widget,
                                    int columnId, QMenu *menu);
    // Fills text with the tool tip of a cell of item (text arrives empty).
    // The base leaves it unchanged.
    virtual void extItemToolTip(tChains chain, DHDataItem *item, QWidget *widget, int columnId,
                                QString &text);
    // The data of an extension column (id above 99) for an item data role.
    // The base answers an invalid QVariant.
    virtual QVariant extData(int columnId, int role) const;
    // One step of the extension's own work. The base does nothing.
    virtual void extMainLoopStep();

signals:
    void sigExtStarted();
    void sigExtStopped();
    void sigExtReadyChanged(bool ready);
    void sigExtColumnDataChanged(DHDataItem *item, int columnId);
    void sigExtToolTipChanged(tChains chain, DHDataItem *sourceItem, int column);

public slots:
    // Starts the extension unless it has started: sets `started` and emits
    // sigExtStarted().
    void extStart();
    // Clears `started` and `ready`; emits nothing.
    void extStop();
    // Runs one extMainLoopStep().
    void extMainLoop();

protected slots:
    // The main-loop tick: while started, one step and the timer re-armed;
    // otherwise sigExtStopped().
    void priExtMainloopHandling();

protected:
    // Sets `ready` and emits sigExtReadyChanged() when it changed.
    void setExtReady(bool isReady);
};
