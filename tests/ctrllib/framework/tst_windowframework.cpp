// ctest-label: gui
// The window framework of the control widget library, driven offscreen: the
// tabs of named system widgets, the generic docks that go back to where they
// first appeared, the window's move and resize announcements, the two-part
// control panel and the message overlay.
#include "flashtest.h"
#include "centertabwidget.h"
#include "dockwidget.h"
#include "guioverlay.h"
#include "guiwidget.h"
#include "maincontrolpanel.h"
#include "vltrmainwindow.h"

#include <QFrame>
#include <QLabel>
#include <QLayout>
#include <QMouseEvent>
#include <QPointer>
#include <QSignalSpy>
#include <QSplitter>
#include <QTabWidget>

#include <memory>

namespace {

constexpr int kWaitMs = 3000;
// Wide enough that the reset test can widen a dock by 150 pixels and still leave room for the
// centre.
const QSize kWindowSize(900, 700);
const QSize kPanelSize(300, 400);

// Names in the order of the records. The tests compare them with tabTexts() to show that records
// and tabs stay in step after removals.
QStringList recordNames(const CenterTabWidget &center)
{
    QStringList names;
    for (const tCenterWidgetRecord &record : center.getRecords())
        names << record.name;
    return names;
}

// The same view taken from the tab widget itself, so that a tab without a record, or a record
// without a tab, shows up as a difference.
QStringList tabTexts(const CenterTabWidget &center)
{
    QStringList texts;
    for (int i = 0; i < center.getTabWidget()->count(); ++i)
        texts << center.getTabWidget()->tabText(i);
    return texts;
}

// Lets deferred deletions run.
void flushDeferredDeletes()
{
    // processEvents() alone does not run deletions that were deferred at the same event loop
    // level. Asking for that event type by name does, and the null receiver means all objects.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Handles what the deletions themselves have posted.
    QCoreApplication::processEvents();
}

} // namespace

// The tests build their own window or panel on the stack and drive it through its public methods,
// in groups for tabs, docks, the window, the control panel and the overlay. Widgets made with new
// are handed over to the container under test; where a test wants to see when one is deleted, it
// keeps a QPointer, which turns null at that moment. Checks made right after a call state what
// must hold at once; polling waits mark what the platform or the layout may settle later.
class TestWindowFramework : public QObject
{
    Q_OBJECT

private slots:
    void appendSelectsOnlyWhenAsked_data();
    void appendSelectsOnlyWhenAsked();
    void removeLeavesPersistentAndUnknownWidgets();
    void removeFindsTabsAfterEarlierRemovals();
    void removeAllKeepsPersistentTabsAndSelectsFirst();
    void deletedWidgetDropsItsRecord();
    void selectByNameIgnoresLetterCase();
    void selectByNameStopsAtFirstMatch();
    void windowForwardsSystemWidgets();

    void genericDockTakesTitleAreaAndVisibility();
    void dockRemembersFirstSizeAndLastArea();
    void resetPutsDocksBackWhereTheyFirstAppeared();
    void resetOfNeverShownDockRestoresAreaAndVisibilityOnly();
    void removeAllGenericDocksDeletesThemLater();

    void windowAnnouncesMovesAndResizes();

    void controlPanelIsBuiltAsTwoHiddenParts();
    void showControlShowsOneWidgetPerPart();
    void showControlWithoutStateOnlyRegisters();
    void nullWidgetHidesPartAndItsControls();
    void deletedControlsAreDropped();
    void splitterMoveAnnouncesRestorableState();

    void overlayShowsDisabledOrOverlayMessage();
    void overlayCoversParentAndStaysOnTop();
    void guiWidgetAnnouncesVisibility();
};

// ---------------------------------------------------------------- tabs

void TestWindowFramework::appendSelectsOnlyWhenAsked_data()
{
    QTest::addColumn<bool>("selectWidget");
    QTest::addColumn<int>("expectedCurrent");
    QTest::newRow("select") << true << 1;
    QTest::newRow("keep-current") << false << 0;
}

void TestWindowFramework::appendSelectsOnlyWhenAsked()
{
    QFETCH(bool, selectWidget);
    QFETCH(int, expectedCurrent);

    CenterTabWidget center;
    center.appendCenterWidget(new QWidget, QStringLiteral("First"), false, true);
    // The third argument marks the widget as persistent, the fourth asks for its tab to be
    // selected. Tab 0 is current by now, so the index tells the two rows apart: 1 if selected, 0
    // if not.
    center.appendCenterWidget(new QWidget, QStringLiteral("Second"), true, selectWidget);

    QCOMPARE(center.getTabWidget()->currentIndex(), expectedCurrent);
    QCOMPARE(tabTexts(center), QStringList({"First", "Second"}));
    const QList<tCenterWidgetRecord> records = center.getRecords();
    QCOMPARE(records.size(), 2);
    QCOMPARE(records.at(1).name, QStringLiteral("Second"));
    QVERIFY(records.at(1).persistent);
    // The record has to point to the page of the tab itself, since removal and selection look
    // widgets up through it.
    QCOMPARE(records.at(1).widget.data(), center.getTabWidget()->widget(1));
}

void TestWindowFramework::removeLeavesPersistentAndUnknownWidgets()
{
    CenterTabWidget center;
    auto *kept = new QWidget;
    center.appendCenterWidget(kept, QStringLiteral("Kept"), true, true);
    center.appendCenterWidget(new QWidget, QStringLiteral("Other"), false, false);
    QWidget stranger;

    // A persistent widget stays even when its removal is asked for by pointer.
    center.removeCenterWidget(kept);
    // This widget lives on the stack and was not added. If its removal scheduled a deletion
    // anyway, the flush below would delete a stack object.
    center.removeCenterWidget(&stranger);
    center.removeCenterWidget(nullptr);
    // Run before the checks, so that a deletion scheduled by mistake takes effect and shows.
    flushDeferredDeletes();

    QCOMPARE(tabTexts(center), QStringList({"Kept", "Other"}));
    QCOMPARE(recordNames(center), QStringList({"Kept", "Other"}));
    QCOMPARE(center.getTabWidget()->widget(0), kept);
}

void TestWindowFramework::removeFindsTabsAfterEarlierRemovals()
{
    CenterTabWidget center;
    QPointer<QWidget> first = new QWidget;
    QPointer<QWidget> middle = new QWidget;
    QPointer<QWidget> last = new QWidget;
    center.appendCenterWidget(first, QStringLiteral("A"), false, true);
    center.appendCenterWidget(middle, QStringLiteral("B"), false, true);
    center.appendCenterWidget(last, QStringLiteral("C"), false, true);

    // Taking "B" out moves "C" from tab 1 + 1 to tab 1. The next removal therefore has to look up
    // the present tab of its widget; an index remembered from adding would miss it.
    center.removeCenterWidget(middle);
    // The widget goes later, not at once.
    QVERIFY(middle);
    QCOMPARE(tabTexts(center), QStringList({"A", "C"}));

    center.removeCenterWidget(last);
    QCOMPARE(tabTexts(center), QStringList({"A"}));
    QCOMPARE(recordNames(center), QStringList({"A"}));

    // Both removed widgets go here, while "A", which was not removed, has to survive.
    flushDeferredDeletes();
    QVERIFY(!middle);
    QVERIFY(!last);
    QVERIFY(first);
}

void TestWindowFramework::removeAllKeepsPersistentTabsAndSelectsFirst()
{
    CenterTabWidget center;
    center.appendCenterWidget(new QWidget, QStringLiteral("Gone1"), false, true);
    center.appendCenterWidget(new QWidget, QStringLiteral("Stay1"), true, true);
    center.appendCenterWidget(new QWidget, QStringLiteral("Gone2"), false, true);
    center.appendCenterWidget(new QWidget, QStringLiteral("Stay2"), true, true);
    // The last tab is current before the removal, so index 0 at the end is a real change and not
    // the starting state.
    QCOMPARE(center.getTabWidget()->currentIndex(), 3);

    // Persistent and other tabs alternate, so each removal shifts the tabs behind it. A loop that
    // counts upwards over the tabs without allowing for that would skip some.
    center.removeAllCenterWidgets();
    flushDeferredDeletes();

    QCOMPARE(tabTexts(center), QStringList({"Stay1", "Stay2"}));
    QCOMPARE(recordNames(center), QStringList({"Stay1", "Stay2"}));
    QCOMPARE(center.getTabWidget()->currentIndex(), 0);
}

void TestWindowFramework::deletedWidgetDropsItsRecord()
{
    CenterTabWidget center;
    auto *doomed = new QWidget;
    auto *after = new QWidget;
    center.appendCenterWidget(doomed, QStringLiteral("Doomed"), false, true);
    center.appendCenterWidget(after, QStringLiteral("After"), false, true);

    // Deleted directly, without removeCenterWidget(). The record has to go at once, because no
    // event loop runs before the next check.
    delete doomed;
    QCOMPARE(recordNames(center), QStringList({"After"}));

    // The remaining widget is still found and removed from its own tab.
    center.removeCenterWidget(after);
    // With "Doomed" gone, "After" moved from tab 1 to tab 0, and its own removal has to leave
    // neither a tab nor a record.
    QCOMPARE(center.getTabWidget()->count(), 0);
    QVERIFY(center.getRecords().isEmpty());
}

void TestWindowFramework::selectByNameIgnoresLetterCase()
{
    CenterTabWidget center;
    center.appendCenterWidget(new QWidget, QStringLiteral("Control Panel"), false, true);
    center.appendCenterWidget(new QWidget, QStringLiteral("Log"), false, true);
    QCOMPARE(center.getTabWidget()->currentIndex(), 1);

    center.selectCenterWidget(QStringLiteral("control PANEL"));
    QCOMPARE(center.getTabWidget()->currentIndex(), 0);

    // An unknown name leaves the current tab as it is.
    center.selectCenterWidget(QStringLiteral("no such tab"));
    QCOMPARE(center.getTabWidget()->currentIndex(), 0);

    // The overload that takes the widget itself instead of its name.
    center.selectCenterWidget(center.getTabWidget()->widget(1));
    QCOMPARE(center.getTabWidget()->currentIndex(), 1);
}

void TestWindowFramework::selectByNameStopsAtFirstMatch()
{
    CenterTabWidget center;
    auto *strayed = new QWidget;
    auto *second = new QWidget;
    center.appendCenterWidget(new QWidget, QStringLiteral("Home"), false, true);
    // Neither twin is selected when added, so "Home" at index 0 stays current and any selection
    // would show.
    center.appendCenterWidget(strayed, QStringLiteral("Twin"), false, false);
    center.appendCenterWidget(second, QStringLiteral("twin"), false, false);

    // The first "Twin" leaves the tab widget but keeps its record.
    QWidget elsewhere;
    // A new parent takes the page out of the tab widget, so three tabs become two. The widget
    // still lives, and therefore its record stays. From here it belongs to "elsewhere", which is
    // destroyed before the tab widget.
    strayed->setParent(&elsewhere);
    QCOMPARE(center.getTabWidget()->count(), 2);
    QCOMPARE(recordNames(center), QStringList({"Home", "Twin", "twin"}));

    center.selectCenterWidget(QStringLiteral("TWIN"));
    // The search ends at the first record whose name matches. That one has no tab any more, so
    // nothing is selected, although the second twin sits at tab 1.
    QCOMPARE(center.getTabWidget()->currentIndex(), 0);
}

void TestWindowFramework::windowForwardsSystemWidgets()
{
    VLTRMainWindow window;
    CenterTabWidget *center = window.getCenterTabs();
    QCOMPARE(window.centralWidget(), center);

    auto *panel = new QWidget;
    // The window passes the four arguments on to its tabs: widget, name, persistent, select.
    // "Keep" is the one that survives removeAllSystemWidgets().
    window.createSystemWidget(new QWidget, QStringLiteral("Keep"), true, true);
    window.createSystemWidget(panel, QStringLiteral("Control Panel"), false, true);
    window.createSystemWidget(new QWidget, QStringLiteral("Extra"), false, false);
    // The panel asked to be selected and "Extra" did not, so the panel at index 1 stays current.
    QCOMPARE(center->getTabWidget()->currentIndex(), 1);

    window.removeSystemWidget(panel);
    QCOMPARE(tabTexts(*center), QStringList({"Keep", "Extra"}));

    window.removeAllSystemWidgets();
    flushDeferredDeletes();
    QCOMPARE(tabTexts(*center), QStringList({"Keep"}));

    // Accessory widgets are not offered.
    QWidget device;
    // The widget is on the stack and stays with the test; the window must not take it over or make
    // a dock for it.
    window.createAccessoryWidget(&device, 5, 0x1234);
    QVERIFY(window.getAccessoryDocks().isEmpty());
    // The list of accessory docks is empty here, and the call has to cope with that.
    window.removeAllAccessoryDocks();
}

// ---------------------------------------------------------------- docks

void TestWindowFramework::genericDockTakesTitleAreaAndVisibility()
{
    VLTRMainWindow window;
    window.resize(kWindowSize);
    // The window is shown before the docks are created, since a dock counts as visible just when
    // its window is.
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    auto *content = new QLabel(QStringLiteral("content"));
    window.createGenericDockWidget(content, QStringLiteral("Tools"), Qt::LeftDockWidgetArea, true);
    window.createGenericDockWidget(new QLabel, QStringLiteral("Hidden"), Qt::BottomDockWidgetArea,
                                   false);

    const QList<DockWidget *> docks = window.getGenericDocks();
    QCOMPARE(docks.size(), 2);
    DockWidget *tools = docks.at(0);
    // The title also serves as object name, by which QMainWindow finds a dock again when it
    // restores a saved state. Two docks with the same title could not be told apart there.
    QCOMPARE(tools->objectName(), QStringLiteral("Tools"));
    QCOMPARE(tools->windowTitle(), QStringLiteral("Tools"));
    QCOMPARE(tools->widget(), content);
    QCOMPARE(tools->parentWidget(), &window);
    QCOMPARE(window.dockWidgetArea(tools), Qt::LeftDockWidgetArea);
    QVERIFY(tools->isVisible());
    QCOMPARE(tools->getInitialArea(), Qt::LeftDockWidgetArea);
    QVERIFY(tools->getInitialVisible());

    DockWidget *hidden = docks.at(1);
    QCOMPARE(hidden->objectName(), QStringLiteral("Hidden"));
    // A dock created hidden still gets its place in the window, so it opens in the asked area
    // later.
    QCOMPARE(window.dockWidgetArea(hidden), Qt::BottomDockWidgetArea);
    QVERIFY(!hidden->isVisible());
    QVERIFY(!hidden->getInitialVisible());
}

void TestWindowFramework::dockRemembersFirstSizeAndLastArea()
{
    DockWidget dock(QStringLiteral("Dock"), Qt::RightDockWidgetArea, true);
    // -1 means that no first size has been recorded; isSized() is false for the same time.
    QCOMPARE(dock.getInitialWidth(), -1);
    QCOMPARE(dock.getInitialHeight(), -1);
    QVERIFY(!dock.isSized());

    // Resized before it is shown, so that the size recorded at the first appearance is known: 210
    // by 160.
    dock.resize(210, 160);
    dock.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dock));
    QVERIFY(dock.isSized());
    QCOMPARE(dock.getInitialWidth(), 210);
    QCOMPARE(dock.getInitialHeight(), 160);

    dock.resize(400, 300);
    QTRY_COMPARE_WITH_TIMEOUT(dock.size(), QSize(400, 300), kWaitMs);
    // The later 400 by 300 must not replace the first size, because the reset goes back to that
    // one.
    QCOMPARE(dock.getInitialWidth(), 210);
    QCOMPARE(dock.getInitialHeight(), 160);

    QCOMPARE(dock.getCurrentArea(), Qt::RightDockWidgetArea);
    // This dock belongs to no main window that could move it, so the signal is sent by hand. The
    // current area follows it; the initial area stays as the target of a reset.
    emit dock.dockLocationChanged(Qt::TopDockWidgetArea);
    QCOMPARE(dock.getCurrentArea(), Qt::TopDockWidgetArea);
    QCOMPARE(dock.getInitialArea(), Qt::RightDockWidgetArea);
}

void TestWindowFramework::resetPutsDocksBackWhereTheyFirstAppeared()
{
    VLTRMainWindow window;
    window.resize(kWindowSize);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    window.createGenericDockWidget(new QLabel(QStringLiteral("left")), QStringLiteral("Left"),
                                   Qt::LeftDockWidgetArea, true);
    window.createGenericDockWidget(new QLabel(QStringLiteral("bottom")),
                                   QStringLiteral("Bottom"), Qt::BottomDockWidgetArea, true);
    DockWidget *left = window.getGenericDocks().at(0);
    DockWidget *bottom = window.getGenericDocks().at(1);
    // The first size is recorded once the layout has placed the docks. Moving them earlier would
    // leave nothing to return to.
    QTRY_VERIFY_WITH_TIMEOUT(left->isSized() && bottom->isSized(), kWaitMs);
    const int firstWidth = left->getInitialWidth();
    QVERIFY(firstWidth > 0);

    // The user moves the left dock to the right, widens it, floats the
    // bottom one and closes it.
    window.addDockWidget(Qt::RightDockWidgetArea, left);
    // The dock follows a move made by the window, and its area has changed before the reset;
    // otherwise the check after the reset would prove nothing.
    QCOMPARE(left->getCurrentArea(), Qt::RightDockWidgetArea);
    window.resizeDocks({left}, {firstWidth + 150}, Qt::Horizontal);
    // The layout applies the width later, hence the wait. A first width of 120, for example, would
    // have to reach 270 here and return to 120 after the reset.
    QTRY_COMPARE_WITH_TIMEOUT(left->width(), firstWidth + 150, kWaitMs);
    // Floating and hidden together: the reset has to undo both to bring the dock back into its
    // area.
    bottom->setFloating(true);
    bottom->hide();

    window.resetAllGenericDocks();

    QCOMPARE(window.dockWidgetArea(left), Qt::LeftDockWidgetArea);
    QCOMPARE(left->getCurrentArea(), Qt::LeftDockWidgetArea);
    QCOMPARE(window.dockWidgetArea(bottom), Qt::BottomDockWidgetArea);
    QVERIFY(!bottom->isFloating());
    QVERIFY(left->isVisible());
    QVERIFY(bottom->isVisible());
    // Area, docking and visibility are back when the call returns, but the width is set through
    // the layout and may take a moment.
    QTRY_COMPARE_WITH_TIMEOUT(left->width(), firstWidth, kWaitMs);
}

void TestWindowFramework::resetOfNeverShownDockRestoresAreaAndVisibilityOnly()
{
    VLTRMainWindow window;
    window.resize(kWindowSize);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    window.createGenericDockWidget(new QLabel, QStringLiteral("Never"), Qt::TopDockWidgetArea,
                                   false);
    DockWidget *never = window.getGenericDocks().at(0);
    // Gives the window the chance to lay out its docks. The hidden one must still have no recorded
    // size afterwards.
    QCoreApplication::processEvents();
    QVERIFY(!never->isSized());

    // Moves the hidden dock away from its first area, so that the reset has something to undo.
    window.addDockWidget(Qt::RightDockWidgetArea, never);
    window.resetAllGenericDocks();

    QCOMPARE(window.dockWidgetArea(never), Qt::TopDockWidgetArea);
    QVERIFY(!never->isVisible());
    QVERIFY(!never->isSized());
    // The width is still -1, so the reset had no size to restore and must not invent one.
    QCOMPARE(never->getInitialWidth(), -1);
}

void TestWindowFramework::removeAllGenericDocksDeletesThemLater()
{
    VLTRMainWindow window;
    window.createGenericDockWidget(new QLabel, QStringLiteral("One"), Qt::LeftDockWidgetArea, true);
    window.createGenericDockWidget(new QLabel, QStringLiteral("Two"), Qt::RightDockWidgetArea,
                                   true);
    // Guarded pointers, read again after the docks have been deleted.
    QPointer<DockWidget> one = window.getGenericDocks().at(0);
    QPointer<DockWidget> two = window.getGenericDocks().at(1);

    window.removeAllGenericDocks();
    QVERIFY(window.getGenericDocks().isEmpty());
    // The list is empty at once, but the docks themselves live until the deferred deletion runs,
    // so code further up the call stack may still use them.
    QVERIFY(one && two);
    // The window has already let go of the dock, before the dock is deleted.
    QCOMPARE(window.dockWidgetArea(one), Qt::NoDockWidgetArea);

    // The deferred deletion runs here and has to take both docks.
    flushDeferredDeletes();
    QVERIFY(!one);
    QVERIFY(!two);

    // Reset with no docks left does nothing.
    window.resetAllGenericDocks();
}

// ---------------------------------------------------------------- window

void TestWindowFramework::windowAnnouncesMovesAndResizes()
{
    VLTRMainWindow window;
    window.resize(kWindowSize);
    // Placed before it is shown, so the moves below start from a settled position.
    window.move(100, 80);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    // Argument 0 is the old position and argument 1 the new one. The spies start after the window
    // is exposed, so that its first placement is not counted.
    QSignalSpy moved(&window, &VLTRMainWindow::sigMainWindowMoved);
    QSignalSpy resized(&window, &VLTRMainWindow::sigMainWindowResized);
    const QPoint start = window.geometry().topLeft();

    // The platform may settle a move in more than one step; the last
    // announcement gives where the window ended up.
    const auto lastNewPos = [&moved]() {
        // An empty list gives the point (0, 0), so the waits below keep polling until an
        // announcement has come.
        return moved.isEmpty() ? QPoint() : moved.last().at(1).toPoint();
    };
    window.move(start + QPoint(40, 30));
    QTRY_COMPARE_WITH_TIMEOUT(lastNewPos(), window.geometry().topLeft(), kWaitMs);
    const QPoint firstNew = lastNewPos();
    QVERIFY(firstNew != start);
    // Cleared so that first() below is the first announcement of the second move.
    moved.clear();

    window.move(start + QPoint(60, 50));
    QTRY_COMPARE_WITH_TIMEOUT(lastNewPos(), window.geometry().topLeft(), kWaitMs);
    // Old and new positions form a chain: the second move starts where the first one ended.
    QCOMPARE(moved.first().at(0).toPoint(), firstNew);
    // move() places the window with its frame, while geometry() leaves the frame out. The
    // difference of two positions cancels that offset: (60, 50) - (40, 30) = (20, 20).
    QCOMPARE(lastNewPos() - firstNew, QPoint(20, 20));

    window.resize(kWindowSize + QSize(50, 20));
    QTRY_VERIFY_WITH_TIMEOUT(!resized.isEmpty(), kWaitMs);
    // The announced rectangle joins the global position with the new size, here 950 by 720.
    QCOMPARE(resized.takeLast().at(0).toRect(),
             QRect(window.geometry().topLeft(), kWindowSize + QSize(50, 20)));

    // Embedded in another widget, positions are still given globally.
    QWidget host;
    host.resize(kWindowSize + QSize(200, 200));
    host.move(300, 200);
    // The host is the parent and deletes the inner window.
    auto *inner = new VLTRMainWindow(&host, Qt::Widget);
    inner->setWindowFlags(Qt::Widget); // QMainWindow makes itself a window
    // Set before the host is shown, so that (10, 10) is the old position in the announcement
    // checked below.
    inner->setGeometry(10, 10, 300, 200);
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    QSignalSpy innerMoved(inner, &VLTRMainWindow::sigMainWindowMoved);
    QSignalSpy innerResized(inner, &VLTRMainWindow::sigMainWindowResized);
    // Changes position and size in one call, and both signals have to come.
    inner->setGeometry(25, 35, 320, 210);
    QTRY_VERIFY_WITH_TIMEOUT(!innerMoved.isEmpty() && !innerResized.isEmpty(), kWaitMs);
    // The local points are mapped through the host: with the host's contents at (300, 200), the
    // old position reads (310, 210) and the new one (325, 235).
    QCOMPARE(innerMoved.last().at(0).toPoint(), host.mapToGlobal(QPoint(10, 10)));
    QCOMPARE(innerMoved.last().at(1).toPoint(), host.mapToGlobal(QPoint(25, 35)));
    QCOMPARE(innerResized.last().at(0).toRect(),
             QRect(host.mapToGlobal(QPoint(25, 35)), QSize(320, 210)));
}

// ---------------------------------------------------------------- control panel

void TestWindowFramework::controlPanelIsBuiltAsTwoHiddenParts()
{
    MainControlPanel panel;
    QSplitter *splitter = panel.getSplitter();
    QCOMPARE(splitter->orientation(), Qt::Vertical);
    QCOMPARE(splitter->handleWidth(), 10);
    // Neither part can be dragged down to nothing with the handle; a part disappears by being
    // hidden instead.
    QVERIFY(!splitter->childrenCollapsible());
    QCOMPARE(splitter->count(), 2);
    QCOMPARE(splitter->widget(0), panel.getMainFrame());
    QCOMPARE(splitter->widget(1), panel.getChildFrame());
    QCOMPARE(panel.getMainFrame()->frameShape(), QFrame::NoFrame);
    QCOMPARE(panel.layout()->spacing(), 2);
    QCOMPARE(panel.layout()->contentsMargins(), QMargins());

    panel.resize(kPanelSize);
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    // The panel is on screen, so this is the parts' own hidden state. A part appears once a
    // control is shown in it.
    QVERIFY(panel.getMainFrame()->isHidden());
    QVERIFY(panel.getChildFrame()->isHidden());
}

void TestWindowFramework::showControlShowsOneWidgetPerPart()
{
    MainControlPanel panel;
    panel.resize(kPanelSize);
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    auto *first = new QLabel(QStringLiteral("first"));
    auto *second = new QLabel(QStringLiteral("second"));
    auto *child = new QLabel(QStringLiteral("child"));

    // Showing a control with state true also reveals its part and makes the part's frame the
    // control's parent, which then owns it.
    panel.showMainControl(first, true);
    QVERIFY(panel.getMainFrame()->isVisible());
    QVERIFY(first->isVisible());
    QCOMPARE(first->parentWidget(), panel.getMainFrame());

    panel.showMainControl(second, true);
    QVERIFY(second->isVisible());
    // The earlier control is hidden, not removed: it stays registered and can be shown again.
    QVERIFY(first->isHidden());
    // The list keeps the order of registration, whichever control is on screen.
    QCOMPARE(panel.getMainWidgets(), QList<QWidget *>({first, second}));

    // Showing a registered one again does not register it twice.
    panel.showMainControl(first, true);
    QVERIFY(first->isVisible());
    QVERIFY(second->isHidden());
    QCOMPARE(panel.getMainWidgets().size(), 2);

    // The child part is separate.
    QVERIFY(panel.getChildFrame()->isHidden());
    panel.showChildControl(child, true);
    QVERIFY(panel.getChildFrame()->isVisible());
    QVERIFY(child->isVisible());
    // Opening the child part must not touch the control shown in the main part.
    QVERIFY(first->isVisible());
    QCOMPARE(panel.getChildWidgets(), QList<QWidget *>({child}));
}

void TestWindowFramework::showControlWithoutStateOnlyRegisters()
{
    MainControlPanel panel;
    panel.resize(kPanelSize);
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    auto *shown = new QLabel(QStringLiteral("shown"));
    auto *quiet = new QLabel(QStringLiteral("quiet"));
    auto *hiddenPart = new QLabel(QStringLiteral("hidden part"));

    panel.showMainControl(shown, true);
    // With state false the control is taken over and registered but stays hidden, and the one on
    // screen is not replaced.
    panel.showMainControl(quiet, false);
    QVERIFY(panel.getMainFrame()->isVisible());
    QVERIFY(shown->isVisible());
    QVERIFY(quiet->isHidden());
    QCOMPARE(quiet->parentWidget(), panel.getMainFrame());
    QCOMPARE(panel.getMainWidgets(), QList<QWidget *>({shown, quiet}));

    panel.showChildControl(hiddenPart, false);
    // Registering alone does not open a part that is still hidden.
    QVERIFY(panel.getChildFrame()->isHidden());
    QVERIFY(hiddenPart->isHidden());
    QCOMPARE(panel.getChildWidgets(), QList<QWidget *>({hiddenPart}));
}

void TestWindowFramework::nullWidgetHidesPartAndItsControls()
{
    MainControlPanel panel;
    panel.resize(kPanelSize);
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    auto *mainControl = new QLabel(QStringLiteral("main"));
    auto *childA = new QLabel(QStringLiteral("a"));
    auto *childB = new QLabel(QStringLiteral("b"));
    panel.showMainControl(mainControl, true);
    panel.showChildControl(childA, true);
    // Registered without being shown, to be brought up for the first time after the part has been
    // hidden.
    panel.showChildControl(childB, false);

    // A null widget hides the part whatever the state says: it is false here and true for the main
    // part below.
    panel.showChildControl(nullptr, false);
    QVERIFY(panel.getChildFrame()->isHidden());
    QVERIFY(childA->isHidden());
    QVERIFY(childB->isHidden());
    // Hiding the part keeps its registrations, so a control can be shown again without being
    // created anew.
    QCOMPARE(panel.getChildWidgets().size(), 2);
    QVERIFY(panel.getMainFrame()->isVisible());
    QVERIFY(mainControl->isVisible());

    panel.showMainControl(nullptr, true);
    QVERIFY(panel.getMainFrame()->isHidden());
    QVERIFY(mainControl->isHidden());

    // A registered control can be brought back.
    panel.showChildControl(childB, true);
    QVERIFY(panel.getChildFrame()->isVisible());
    QVERIFY(childB->isVisible());
    // The control that was visible before the part was hidden does not come back along with it;
    // one control per part is shown.
    QVERIFY(childA->isHidden());
}

void TestWindowFramework::deletedControlsAreDropped()
{
    MainControlPanel panel;
    panel.resize(kPanelSize);
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    auto *doomed = new QLabel(QStringLiteral("doomed"));
    auto *survivor = new QLabel(QStringLiteral("survivor"));
    panel.showMainControl(doomed, true);
    panel.showMainControl(survivor, false);

    // Deleted behind the panel's back while it is the visible control. The panel must not touch it
    // in the calls that follow.
    delete doomed;
    // The list is read after this further call, which has to work with just the control that is
    // left.
    panel.showMainControl(survivor, true);
    QCOMPARE(panel.getMainWidgets(), QList<QWidget *>({survivor}));
    QVERIFY(survivor->isVisible());

    delete survivor;
    // The same with no control left at all: hiding the part must not stumble over the deleted
    // ones.
    panel.showMainControl(nullptr, false);
    QVERIFY(panel.getMainWidgets().isEmpty());
    QVERIFY(panel.getMainFrame()->isHidden());
}

void TestWindowFramework::splitterMoveAnnouncesRestorableState()
{
    MainControlPanel panel;
    panel.resize(400, 600);
    panel.showMainControl(new QLabel(QStringLiteral("main")), true);
    panel.showChildControl(new QLabel(QStringLiteral("child")), true);
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    // Attached after the panel is exposed, so that the splitter's first layout is not counted as a
    // move.
    QSignalSpy changed(&panel, &MainControlPanel::splitterStateChanged);

    QSplitter *splitter = panel.getSplitter();
    const QList<int> sizesBefore = splitter->sizes();
    QCOMPARE(sizesBefore.size(), 2);
    // The heights of both parts without the handle between them.
    const int total = sizesBefore.at(0) + sizesBefore.at(1);
    // Drag the handle to 200 pixels from the top.
    QSplitterHandle *handle = splitter->handle(1);
    const QPoint grip(handle->width() / 2, handle->height() / 2);
    // The target is 200 pixels down in the splitter, but mouse events carry positions of the
    // widget that receives them. The point is therefore mapped to the screen and from there into
    // the handle.
    const QPoint target = handle->mapFromGlobal(splitter->mapToGlobal(QPoint(grip.x(), 200)));
    QMouseEvent press(QEvent::MouseButtonPress, grip, handle->mapToGlobal(grip), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    // A move has no button as its cause, so NoButton comes first; the button that is held down
    // goes into the second argument, and without it this would be no drag.
    QMouseEvent move(QEvent::MouseMove, target, handle->mapToGlobal(target), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, target, handle->mapToGlobal(target),
                        Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    // Sent straight to the handle and in this order, since a drag needs the press first and the
    // release last.
    QApplication::sendEvent(handle, &press);
    QApplication::sendEvent(handle, &move);
    QApplication::sendEvent(handle, &release);
    QTRY_VERIFY_WITH_TIMEOUT(!changed.isEmpty(), kWaitMs);
    const QByteArray state = changed.last().at(0).toByteArray();
    // The announced bytes are what saveState() gives, so a receiver can store them and hand them
    // to setSplitterState() later.
    QCOMPARE(state, splitter->saveState());
    const QList<int> movedSizes = splitter->sizes();
    QVERIFY(movedSizes != sizesBefore);

    // Back to the first arrangement, then the stored state restores the move.
    splitter->setSizes({total / 2, total - total / 2});
    // Makes sure that the splitter really left the dragged arrangement; otherwise the restore
    // below would prove nothing. At a height of 600 with a handle of 10, the halves are 295 each,
    // away from the 200 of the drag.
    QVERIFY(splitter->sizes() != movedSizes);
    panel.setSplitterState(state);
    QCOMPARE(splitter->sizes(), movedSizes);

    // Broken state leaves the splitter as it was.
    panel.setSplitterState(QByteArray("garbage"));
    QCOMPARE(splitter->sizes(), movedSizes);
}

// ---------------------------------------------------------------- overlay

void TestWindowFramework::overlayShowsDisabledOrOverlayMessage()
{
    QWidget target;
    // The target is the parent and deletes the overlay.
    auto *overlay = new GUIOverlay(&target);
    QVERIFY(overlay->shownMessage().isEmpty());

    overlay->setOverlayMessage(QStringLiteral("Busy"));
    overlay->setDisabledMessage(QStringLiteral("Not connected"));
    QCOMPARE(overlay->getOverlayMessage(), QStringLiteral("Busy"));
    QCOMPARE(overlay->getDisabledMessage(), QStringLiteral("Not connected"));
    // While the parent is enabled its overlay message counts, even though a disabled message is
    // set.
    QCOMPARE(overlay->shownMessage(), QStringLiteral("Busy"));

    // Disabling the parent is enough to switch the message; the overlay itself is not called.
    target.setEnabled(false);
    QCOMPARE(overlay->shownMessage(), QStringLiteral("Not connected"));

    overlay->setDisabledMessage(QString());
    // With the disabled message empty, the overlay message is shown even though the parent is
    // still disabled.
    QCOMPARE(overlay->shownMessage(), QStringLiteral("Busy"));

    // This widget brings its own overlay and passes both messages on to it.
    GUIWidget widget;
    widget.setDisabledMessage(QStringLiteral("Off"));
    widget.setOverlayMessage(QStringLiteral("Wait"));
    QCOMPARE(widget.getOverlay()->getDisabledMessage(), QStringLiteral("Off"));
    QCOMPARE(widget.getOverlay()->getOverlayMessage(), QStringLiteral("Wait"));

    // Painting with each message does not fail.
    widget.resize(200, 100);
    widget.show();
    QVERIFY(QTest::qWaitForWindowExposed(&widget));
    // grab() renders the widget with its children, so the overlay's painting really runs. The
    // second call, after disabling, paints the other message.
    QVERIFY(!widget.grab().isNull());
    widget.setEnabled(false);
    QVERIFY(!widget.grab().isNull());
}

void TestWindowFramework::overlayCoversParentAndStaysOnTop()
{
    GUIWidget widget;
    widget.resize(240, 120);
    auto *content = new QLabel(QStringLiteral("content"), &widget);
    widget.show();
    QVERIFY(QTest::qWaitForWindowExposed(&widget));

    GUIOverlay *overlay = widget.getOverlay();
    QCOMPARE(overlay->geometry(), widget.rect());
    // Qt stacks sibling widgets in the order of the child list, with the last on top. The label
    // was created after the widget and its overlay, so the overlay has to have been raised above
    // it.
    QCOMPARE(widget.children().last(), overlay);
    QVERIFY(overlay->testAttribute(Qt::WA_TransparentForMouseEvents));
    // The overlay covers the label, but being transparent for the mouse it is passed over, and the
    // label is found and gets the clicks.
    QCOMPARE(widget.childAt(content->geometry().center()), content);

    widget.resize(300, 180);
    QTRY_COMPARE_WITH_TIMEOUT(overlay->geometry(), QRect(0, 0, 300, 180), kWaitMs);

    auto *late = new QLabel(QStringLiteral("late"), &widget);
    late->show();
    // Checked without a wait: the overlay must be back on top as soon as a child added later is
    // shown.
    QCOMPARE(widget.children().last(), overlay);
}

void TestWindowFramework::guiWidgetAnnouncesVisibility()
{
    GUIWidget widget;
    QSignalSpy visibility(&widget, &GUIWidget::visibilityStateChanged);

    widget.show();
    QVERIFY(QTest::qWaitForWindowExposed(&widget));
    // Exactly one announcement per change, although showing a widget sets off several events.
    QCOMPARE(visibility.size(), 1);
    QCOMPARE(visibility.at(0).at(0).toBool(), true);

    widget.hide();
    QCOMPARE(visibility.size(), 2);
    QCOMPARE(visibility.at(1).at(0).toBool(), false);
}

FLASH_TEST_GUI_MAIN(TestWindowFramework)
#include "tst_windowframework.moc"
