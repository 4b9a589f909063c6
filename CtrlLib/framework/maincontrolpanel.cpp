/*
 * Holds two frames in a vertical splitter and switches the widgets inside them. Both public show
 * slots end in showControl, which works on the frame, layout and widget list it is given, so the
 * two parts follow the same rules. The lists hold QPointers, because a registered widget may be
 * destroyed elsewhere; its entry then reads as null until showControl drops it.
 */
#include "maincontrolpanel.h"

#include <QFrame>
#include <QGridLayout>
#include <QSplitter>

namespace {

constexpr int kPanelSpacingPx = 2;
constexpr int kSplitterHandleWidthPx = 10;
constexpr int kMainFrameIndex = 0;
constexpr int kChildFrameIndex = 1;

// A hidden frame without border whose grid keeps its contents top left.
QFrame *createFrame(QWidget *parent, QGridLayout *&layout)
{
    auto *frame = new QFrame(parent);
    frame->setFrameShape(QFrame::NoFrame);
    // Hidden explicitly, so the frame stays out of sight when the splitter is shown, until
    // showControl shows it.
    frame->hide();
    layout = new QGridLayout(frame);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    return frame;
}

QList<QWidget *> livingWidgets(const QList<QPointer<QWidget>> &widgets)
{
    QList<QWidget *> living;
    for (const QPointer<QWidget> &widget : widgets) {
        if (widget)
            living.append(widget);
    }
    return living;
}

} // namespace

MainControlPanel::MainControlPanel(QWidget *parent) : QWidget(parent)
{
    splitter = new QSplitter(Qt::Vertical, this);
    mainFrame = createFrame(splitter, mainLayout);
    childFrame = createFrame(splitter, childLayout);

    auto *panelLayout = new QGridLayout(this);
    panelLayout->setContentsMargins(0, 0, 0, 0);
    panelLayout->setSpacing(kPanelSpacingPx);
    panelLayout->addWidget(splitter);

    splitter->setHandleWidth(kSplitterHandleWidthPx);
    splitter->setChildrenCollapsible(false);
    // The order of these two calls gives the frames the indexes that the stretch factors below
    // rely on. With factors 1 and 0, extra height goes to the main frame.
    splitter->addWidget(mainFrame);
    splitter->addWidget(childFrame);
    splitter->setStretchFactor(kMainFrameIndex, 1);
    splitter->setStretchFactor(kChildFrameIndex, 0);
    connect(splitter, &QSplitter::splitterMoved, this, &MainControlPanel::onSplitterMoved);
}

QList<QWidget *> MainControlPanel::getMainWidgets() const
{
    return livingWidgets(mainWidgets);
}

QList<QWidget *> MainControlPanel::getChildWidgets() const
{
    return livingWidgets(childWidgets);
}

void MainControlPanel::showChildControl(QWidget *widget, bool showState)
{
    showControl(childFrame, childLayout, childWidgets, widget, showState);
}

void MainControlPanel::showMainControl(QWidget *widget, bool showState)
{
    showControl(mainFrame, mainLayout, mainWidgets, widget, showState);
}

void MainControlPanel::showControl(QFrame *frame, QGridLayout *layout,
                                   QList<QPointer<QWidget>> &widgets, QWidget *widget,
                                   bool showState)
{
    // A null widget empties the part whatever showState says. With showState false, a given widget
    // is only registered, and what the part shows stays as it is.
    if (widget) {
        if (!widgets.contains(widget)) {
            // Hidden before it joins the layout, which would otherwise show it inside a visible
            // frame.
            widget->hide();
            widgets.append(widget);
            layout->addWidget(widget);
        }
        if (showState) {
            for (const QPointer<QWidget> &other : qAsConst(widgets)) {
                if (other && other != widget)
                    other->hide();
            }
            widget->show();
            frame->show();
        }
    } else {
        for (const QPointer<QWidget> &other : qAsConst(widgets)) {
            if (other)
                other->hide();
        }
        frame->hide();
    }
    // Entries of destroyed widgets compare equal to a null QPointer and go here; the loops above
    // have to skip them.
    widgets.removeAll(QPointer<QWidget>());
}

void MainControlPanel::setSplitterState(QByteArray state)
{
    splitter->restoreState(state);
}

void MainControlPanel::onSplitterMoved(int pos, int index)
{
    Q_UNUSED(pos)
    Q_UNUSED(index)
    emit splitterStateChanged(splitter->saveState());
}
