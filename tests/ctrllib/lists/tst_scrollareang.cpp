// ctest-label: gui
// The item list: every operation as one scripted table, run in both layout
// modes, with the signals it emits, the order of the items in the list and
// in the container's layout, and the guarded current and checked items
// before and after deferred deletions; the items' requests, the scroll
// forwarding, scrolling the current item into view and the meta-types.
#include "flashtest.h"
#include "ctrllibresources.h"
#include "scrollareang.h"
#include "scrollareangcontainer.h"
#include "scrollareanglayout.h"

#include <QFile>
#include <QHBoxLayout>
#include <QLayout>
#include <QMap>
#include <QPointer>
#include <QScrollBar>
#include <QSignalSpy>

#include <memory>

namespace {

// Tall enough that 20 items, at least 800 px in all, overflow the 150 px area of the scrolling
// test.
constexpr int kItemHeightPx = 40;
// The table rows and the rig-based tests are repeated for each of these constructor arguments, and
// the expected results are the same in both.
const QList<int> kLayoutModes = {ScrollAreaNG::kOwnLayoutMode, 0};

// processEvents() alone does not delete objects on which deleteLater() was called at this same
// event loop level, so those events are sent explicitly first. That gap is what lets a test look
// at the list both before and after a removed item really dies.
void flushDeferredDeletes()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

// A list with named items whose signals, and the list's, are written to a
// log as "b.selected=1", "c.index=2", "current=1", "currentItem=b".
class ListRig
{
public:
    // The lambdas write to the rig's log through this, so the connections are tied to one rig and
    // its area. They are made before any item exists, so the log has the list's signals from the
    // first command on.
    explicit ListRig(int layoutMode) : area(new ScrollAreaNG(nullptr, layoutMode))
    {
        QObject::connect(area.get(), &ScrollAreaNG::currentIndexChanged,
                         [this](int index) { log << QStringLiteral("current=%1").arg(index); });
        QObject::connect(area.get(), &ScrollAreaNG::currentItemChanged,
                         [this](ScrollAreaNGItem *item) {
                             log << QStringLiteral("currentItem=") + nameOf(item);
                         });
    }

    ~ListRig()
    {
        // Items that never joined the list belong to the rig.
        for (const QPointer<ScrollAreaNGItem> &item : qAsConst(byName)) {
            // The QPointer is null for items that are already gone, which rules out a double
            // delete. An item with a parent is left to that parent; one such as "zed" in the
            // table, which is only ever mentioned as a stranger, has none and is deleted here.
            if (item && !item->parent())
                delete item.data();
        }
    }

    // Turns a name from a script into an item, creating it on first mention. The same name gives
    // the same pointer from then on, which is how the scripts express duplicates and strangers.
    ScrollAreaNGItem *item(const QString &name)
    {
        if (name == QLatin1String("null"))
            return nullptr;
        // The name stays in the map after its item is destroyed, so a later mention yields null
        // instead of silently creating a second item under the old name.
        if (byName.contains(name))
            return byName.value(name);
        auto *created = new ScrollAreaNGItem;
        created->setObjectName(name);
        created->setFixedHeight(kItemHeightPx);
        byName.insert(name, created);
        // Connected at creation, before the item joins a list, so the index it is given on joining
        // is logged too: "append d" on a, b, c logs "d.index=3".
        QObject::connect(created, &ScrollAreaNGItem::selectionChanged, [this, name](bool on) {
            log << QStringLiteral("%1.selected=%2").arg(name).arg(int(on));
        });
        QObject::connect(created, &ScrollAreaNGItem::checkedChanged, [this, name](bool on) {
            log << QStringLiteral("%1.checked=%2").arg(name).arg(int(on));
        });
        QObject::connect(created, &ScrollAreaNGItem::indexChanged, [this, name](int index) {
            log << QStringLiteral("%1.index=%2").arg(name).arg(index);
        });
        return created;
    }

    // True only for a name that was used and whose guarded pointer has since been cleared. A name
    // never mentioned gives false, so a typing error in the table's destroyed column fails the
    // test.
    bool isDestroyed(const QString &name) const
    {
        return byName.contains(name) && !byName.value(name);
    }

    // Writes a null pointer as "null", the same word item() reads as one, so the table uses a
    // single spelling for both directions.
    static QString nameOf(const QObject *object)
    {
        return object ? object->objectName() : QStringLiteral("null");
    }

    // Runs "command arg..." commands, separated by ';'.
    void run(const QString &script)
    {
        // Empty parts are skipped so that an empty setup works: "appendList a,b,c;" followed by
        // nothing is one command, not two. runOne() relies on getting at least one word.
        const QStringList commands = script.split(QLatin1Char(';'), Qt::SkipEmptyParts);
        for (const QString &command : commands)
            runOne(command.split(QLatin1Char(' '), Qt::SkipEmptyParts));
    }

    // The order as the list reports it, in the same space-separated form as layoutOrder(), so both
    // can be compared with one expected string.
    QString order() const
    {
        QStringList names;
        for (ScrollAreaNGItem *entry : area->getItems())
            names << nameOf(entry);
        return names.join(QLatin1Char(' '));
    }

    QString layoutOrder() const
    {
        QStringList names;
        QLayout *layout = area->getItemLayout();
        for (int i = 0; i < layout->count(); ++i) {
            // Layout entries without a widget, such as spacers, are passed over; only widgets
            // count for the comparison with the list's order.
            if (QWidget *widget = layout->itemAt(i)->widget())
                names << nameOf(widget);
        }
        return names.join(QLatin1Char(' '));
    }

    std::unique_ptr<ScrollAreaNG> area;
    QStringList log;

private:
    // Runs one command. Arguments are read by position with at(), so a script that leaves one out
    // breaks an assertion in debug builds instead of passing quietly.
    void runOne(const QStringList &words)
    {
        const QString &verb = words.at(0);
        // Looked for anywhere among the words, but only "current" and "currentIndex" pass it on.
        const bool forced = words.contains(QLatin1String("forced"));
        if (verb == QLatin1String("append")) {
            area->listItemAppend(item(words.at(1)));
        } else if (verb == QLatin1String("appendList")) {
            QList<ScrollAreaNGItem *> list;
            // Names go into the list as written, with repeats and nulls kept, so that the list
            // itself has to sort them out.
            for (const QString &name : words.at(1).split(QLatin1Char(',')))
                list << item(name);
            area->listItemAppend(list);
        } else if (verb == QLatin1String("insert")) {
            area->listItemInsert(words.at(1).toInt(), item(words.at(2)));
        } else if (verb == QLatin1String("delete")) {
            area->listItemDelete(item(words.at(1)));
        } else if (verb == QLatin1String("deleteIndex")) {
            area->listItemDeleteIndex(words.at(1).toInt());
        } else if (verb == QLatin1String("deleteAll")) {
            area->listItemDeleteAll();
        } else if (verb == QLatin1String("destroy")) {
            // Deleted directly, not through the list.
            delete item(words.at(1));
        } else if (verb == QLatin1String("events")) {
            // Delivers posted events but leaves pending deleteLater() deletions alone; those wait
            // for flushDeferredDeletes().
            QCoreApplication::processEvents();
        } else if (verb == QLatin1String("back") || verb == QLatin1String("forward")) {
            const bool moved = verb == QLatin1String("back")
                                   ? area->listItemMoveBackward(item(words.at(1)))
                                   : area->listItemMoveForward(item(words.at(1)));
            // Logged after the call returns, so the result always follows the signals the move
            // emitted, as in "current=0 currentItem=b =>true".
            log << (moved ? QStringLiteral("=>true") : QStringLiteral("=>false"));
        } else if (verb == QLatin1String("current")) {
            area->listItemSetCurrent(item(words.at(1)), forced);
        } else if (verb == QLatin1String("currentIndex")) {
            area->listItemSetCurrentIndex(words.at(1).toInt(), forced);
        } else if (verb == QLatin1String("checked")) {
            area->listItemSetChecked(item(words.at(1)));
        } else {
            // QFAIL marks the test as failed but returns only from this function, so the remaining
            // commands of the script still run.
            QFAIL(qPrintable(QStringLiteral("unknown command ") + verb));
        }
    }

    QMap<QString, QPointer<ScrollAreaNGItem>> byName;
};

} // namespace

// A slot ending in _data fills the table for the slot of the same name without the ending, which
// Qt Test then runs once per row.
class TestScrollAreaNG : public QObject
{
    Q_OBJECT

private slots:
    void operations_data();
    void operations();
    void itemRequestsAndScrollForwarding_data();
    void itemRequestsAndScrollForwarding();
    void currentItemScrolledIntoView_data();
    void currentItemScrolledIntoView();
    void ownLayoutSwapsAndStacks();
    void metaTypesInvokableByName();
    void libraryStyleSheetDrawsNoBorder();
};

void TestScrollAreaNG::operations_data()
{
    QTest::addColumn<int>("mode");
    // The signals of this part are dropped before the action runs, so it can bring the list to any
    // starting state without showing up in the log column.
    QTest::addColumn<QString>("setup");     // after "appendList a,b,c"
    QTest::addColumn<QString>("action");
    // Entries joined by single spaces and compared as one string, so a missing, additional or
    // reordered signal fails the row.
    QTest::addColumn<QString>("log");       // what the action emitted, in order
    QTest::addColumn<QString>("order");
    // Can still name an item that was removed. In "delete-current-checked" b has left the order,
    // yet it is both current and checked until its deferred deletion.
    QTest::addColumn<QString>("current");   // right after the action
    QTest::addColumn<QString>("checked");
    // In that same row both pointers become null here without a further signal. Rows without a
    // removal repeat the earlier values, since flushing must not disturb living items.
    QTest::addColumn<QString>("currentAfter");  // after deferred deletions
    QTest::addColumn<QString>("checkedAfter");
    // Space-separated names that must be gone after the flush, whether deleted through the list or
    // directly.
    QTest::addColumn<QString>("destroyed");

    // The rows below are filled in by position, so the members must stay in the order of the
    // columns above, after the name.
    struct Row {
        const char *name, *setup, *action, *log, *order, *current, *checked, *currentAfter,
            *checkedAfter, *destroyed;
    };
    // Some rows worked through: "append-list" passes d, b, null, e, d; d gets index 3, b is
    // present, null is skipped, e gets 4 and the second d is a duplicate. Insert positions are
    // clamped, so -5 acts as 0 and 10 as the end, 3. A successful move also makes the moved item
    // current: "forward a" selects a and reports current=1. Forcing repeats the list's two signals
    // but not the item's selected signal.
    const Row rows[] = {
        {"append", "", "append d", "d.index=3", "a b c d", "null", "null", "null", "null", ""},
        {"append-present", "", "append b", "", "a b c", "null", "null", "null", "null", ""},
        {"append-null", "", "append null", "", "a b c", "null", "null", "null", "null", ""},
        {"append-list", "", "appendList d,b,null,e,d", "d.index=3 e.index=4", "a b c d e",
         "null", "null", "null", "null", ""},
        {"insert-negative", "", "insert -5 d", "d.index=0 a.index=1 b.index=2 c.index=3",
         "d a b c", "null", "null", "null", "null", ""},
        {"insert-beyond", "", "insert 10 d", "d.index=3", "a b c d", "null", "null", "null",
         "null", ""},
        {"insert-middle", "", "insert 1 d", "d.index=1 b.index=2 c.index=3", "a d b c", "null",
         "null", "null", "null", ""},
        {"insert-present", "", "insert 0 c", "", "a b c", "null", "null", "null", "null", ""},
        {"insert-null", "", "insert 0 null", "", "a b c", "null", "null", "null", "null", ""},
        {"delete-current-checked", "current b;checked b", "delete b", "c.index=1", "a c", "b",
         "b", "null", "null", "b"},
        {"delete-stranger", "current a", "delete zed", "", "a b c", "a", "null", "a", "null", ""},
        {"delete-index", "checked c", "deleteIndex 0", "b.index=0 c.index=1", "b c", "null", "c",
         "null", "c", "a"},
        {"delete-index-out-of-range", "current a", "deleteIndex 3", "", "a b c", "a", "null", "a",
         "null", ""},
        {"delete-all", "current a;checked c", "deleteAll", "", "", "null", "c", "null", "null",
         "a b c"},
        {"back-first", "current b", "back a", "=>false", "a b c", "b", "null", "b", "null", ""},
        {"back-current", "current b", "back b",
         "b.index=0 a.index=1 current=0 currentItem=b =>true", "b a c", "b", "null", "b", "null",
         ""},
        {"forward-last", "", "forward c", "=>false", "a b c", "null", "null", "null", "null", ""},
        {"forward-stranger", "", "forward zed", "=>false", "a b c", "null", "null", "null",
         "null", ""},
        {"forward-first", "checked a", "forward a",
         "b.index=0 a.selected=1 a.index=1 current=1 currentItem=a =>true", "b a c", "a", "a",
         "a", "a", ""},
        {"current", "", "current b", "b.selected=1 current=1 currentItem=b", "a b c", "b", "null",
         "b", "null", ""},
        {"current-same", "current b", "current b", "", "a b c", "b", "null", "b", "null", ""},
        {"current-same-forced", "current b", "current b forced", "current=1 currentItem=b",
         "a b c", "b", "null", "b", "null", ""},
        {"current-change", "current a", "current c",
         "a.selected=0 c.selected=1 current=2 currentItem=c", "a b c", "c", "null", "c", "null",
         ""},
        {"current-stranger", "current a", "current zed",
         "a.selected=0 current=-1 currentItem=null", "a b c", "null", "null", "null", "null", ""},
        {"current-index", "", "currentIndex 2", "c.selected=1 current=2 currentItem=c", "a b c",
         "c", "null", "c", "null", ""},
        {"current-index-minus-one", "current b", "currentIndex -1",
         "b.selected=0 current=-1 currentItem=null", "a b c", "null", "null", "null", "null", ""},
        {"current-index-none-forced", "", "currentIndex 7 forced", "current=-1 currentItem=null",
         "a b c", "null", "null", "null", "null", ""},
        {"checked", "", "checked b", "b.checked=1", "a b c", "null", "b", "null", "b", ""},
        {"checked-again", "checked b", "checked b", "", "a b c", "null", "b", "null", "b", ""},
        {"checked-stranger", "checked b", "checked zed", "b.checked=0", "a b c", "null", "null",
         "null", "null", ""},
        // An item deleted directly leaves the list and its layout at once;
        // the others' states follow from the event loop or the next
        // operation, and the list goes on with them.
        {"destroy-then-events", "current a", "destroy b;events", "c.index=1", "a c", "a", "null",
         "a", "null", "b"},
        {"destroy-current", "current b;checked c", "destroy b;currentIndex 0",
         "a.selected=1 c.index=1 current=0 currentItem=a", "a c", "a", "c", "a", "c", "b"},
        {"destroy-checked", "checked a", "destroy a;checked c", "b.index=0 c.checked=1 c.index=1",
         "b c", "null", "c", "null", "c", "a"},
        {"destroy-then-move", "current c", "destroy b;back c",
         "c.index=0 a.index=1 current=0 currentItem=c =>true", "c a", "c", "null", "c", "null",
         "b"},
        {"destroy-then-delete-all", "", "destroy a;deleteAll", "", "", "null", "null", "null",
         "null", "a b c"},
    };
    // The mode goes into the row's name, so a failure shows which layout mode it happened in.
    for (int mode : kLayoutModes) {
        for (const Row &row : rows) {
            // The streamed values must match the columns in number, order and type. That is why
            // the plain strings are converted to QString, the type the columns were declared with.
            QTest::addRow("mode%d-%s", mode, row.name)
                << mode << QString::fromLatin1(row.setup) << QString::fromLatin1(row.action)
                << QString::fromLatin1(row.log) << QString::fromLatin1(row.order)
                << QString::fromLatin1(row.current) << QString::fromLatin1(row.checked)
                << QString::fromLatin1(row.currentAfter) << QString::fromLatin1(row.checkedAfter)
                << QString::fromLatin1(row.destroyed);
        }
    }
}

void TestScrollAreaNG::operations()
{
    QFETCH(int, mode);
    QFETCH(QString, setup);
    QFETCH(QString, action);
    QFETCH(QString, log);
    QFETCH(QString, order);
    QFETCH(QString, current);
    QFETCH(QString, checked);
    QFETCH(QString, currentAfter);
    QFETCH(QString, checkedAfter);
    QFETCH(QString, destroyed);

    // A new rig per row, so no item, connection or log entry carries over from one row to the
    // next.
    ListRig rig(mode);
    rig.area->resize(200, 300);
    rig.area->show();
    rig.run(QStringLiteral("appendList a,b,c;") + setup);
    // From here on the log holds only what the action emits.
    rig.log.clear();

    rig.run(action);
    QCOMPARE(rig.log.join(QLatin1Char(' ')), log);
    QCOMPARE(rig.order(), order);
    // The list and the container's layout must agree; an operation that changed just one of them
    // would pass the check above and fail here.
    QCOMPARE(rig.layoutOrder(), order);
    QCOMPARE(ListRig::nameOf(rig.area->getCurrentItem()), current);
    QCOMPARE(ListRig::nameOf(rig.area->getCheckedItem()), checked);
    // Every item in the list knows its own position.
    const QList<ScrollAreaNGItem *> items = rig.area->getItems();
    for (int i = 0; i < items.size(); ++i) {
        // This would catch an operation that moved an item without renumbering its neighbours.
        // Inserting d at 1 in a, b, c must also shift b to 2 and c to 3.
        QCOMPARE(items.at(i)->getIndex(), i);
        // Ties the item's own flag to the list's pointer in both directions: the current item is
        // selected and no other item in the list is.
        QCOMPARE(items.at(i)->isSelected(), items.at(i) == rig.area->getCurrentItem());
        QCOMPARE(items.at(i)->isChecked(), items.at(i) == rig.area->getCheckedItem());
        // Asks whether the item would be seen if the area is, so it doesn't depend on the window
        // system having shown the window yet.
        QVERIFY(items.at(i)->isVisibleTo(rig.area.get()));
    }

    rig.log.clear();
    flushDeferredDeletes();
    // Deferred deletions must be silent: the removal was already announced, so the death of the
    // item may not renumber or reselect anything.
    QCOMPARE(rig.log.join(QLatin1Char(' ')), QString());
    QCOMPARE(ListRig::nameOf(rig.area->getCurrentItem()), currentAfter);
    QCOMPARE(ListRig::nameOf(rig.area->getCheckedItem()), checkedAfter);
    for (const QString &name : destroyed.split(QLatin1Char(' '), Qt::SkipEmptyParts))
        QVERIFY2(rig.isDestroyed(name), qPrintable(name));
    // The order is unchanged by the flush, which shows that removed items had left the list before
    // they were destroyed.
    QCOMPARE(rig.order(), order);
}

void TestScrollAreaNG::itemRequestsAndScrollForwarding_data()
{
    QTest::addColumn<int>("mode");
    for (int mode : kLayoutModes)
        QTest::addRow("mode%d", mode) << mode;
}

void TestScrollAreaNG::itemRequestsAndScrollForwarding()
{
    QFETCH(int, mode);
    ListRig rig(mode);
    rig.area->resize(200, 300);
    rig.area->show();
    // Item b is offered three times but joins once. The repeats are there for the scroll count
    // below, which would rise if they connected b again.
    rig.run(QStringLiteral("appendList a,b,c;append b;insert 0 b"));
    ScrollAreaNGItem *a = rig.item(QStringLiteral("a"));
    ScrollAreaNGItem *b = rig.item(QStringLiteral("b"));
    // The simulated mouse clicks further down need a window that is really on screen.
    QVERIFY(QTest::qWaitForWindowExposed(rig.area.get()));

    // An item asks for itself to be current or checked.
    emit b->listItemSetCurrent(b);
    // Checked without running the event loop, so the item's request must take effect during the
    // emit.
    QCOMPARE(rig.area->getCurrentItem(), b);
    emit a->listItemSetChecked(a);
    QCOMPARE(rig.area->getCheckedItem(), a);
    // A click makes an item current, a double click checked.
    QTest::mouseClick(a, Qt::LeftButton);
    QCOMPARE(rig.area->getCurrentItem(), a);
    QTest::mouseDClick(b, Qt::LeftButton);
    QCOMPARE(rig.area->getCheckedItem(), b);
    // A forced request from the current item is announced again.
    rig.area->listItemSetCurrent(b);
    // Cleared after b has been made current, so the log shows only what the forced request adds.
    // An unforced one would log nothing, as in the row "current-same".
    rig.log.clear();
    emit b->listItemSetCurrent(b, true);
    QCOMPARE(rig.log, QStringList({QStringLiteral("current=1"), QStringLiteral("currentItem=b")}));

    // The list's scroll notice reaches each item once, despite the repeated
    // append and insert of b.
    QSignalSpy scrolledB(b, &ScrollAreaNGItem::contentScrolled);
    emit rig.area->contentScrolled();
    // A second connection made by the repeated append or insert would give 2 or more here.
    QCOMPARE(scrolledB.count(), 1);

    // An item that left the list is no longer heard.
    rig.area->listItemDelete(b);
    // Drops the c.index=1 that the deletion of b logged. The item b itself still exists, since its
    // deletion is deferred, and can therefore still emit.
    rig.log.clear();
    emit b->listItemSetCurrent(b, true);
    // If the list still listened, this null request would clear the checked item, and the
    // comparison below would find null instead of b.
    emit b->listItemSetChecked(nullptr);
    QCOMPARE(rig.log, QStringList());
    QCOMPARE(rig.area->getCheckedItem(), b);  // guarded, until b is destroyed
    // Last use of b was above; the pointer dangles after this call.
    flushDeferredDeletes();
    QCOMPARE(rig.area->getCheckedItem(), nullptr);
    QCOMPARE(rig.area->getCurrentItem(), nullptr);
    QCOMPARE(rig.order(), QStringLiteral("a c"));
}

void TestScrollAreaNG::currentItemScrolledIntoView_data()
{
    // The same "mode" column and rows serve here, so the two tests cannot drift apart in the modes
    // they cover.
    itemRequestsAndScrollForwarding_data();
}

void TestScrollAreaNG::currentItemScrolledIntoView()
{
    QFETCH(int, mode);
    ListRig rig(mode);
    // Room for fewer than four items of 40 px, so most of the twenty start outside the viewport.
    rig.area->resize(200, 150);
    QStringList names;
    for (int i = 0; i < 20; ++i)
        names << QStringLiteral("i%1").arg(i);
    rig.run(QStringLiteral("appendList ") + names.join(QLatin1Char(',')));
    rig.area->show();
    QVERIFY(QTest::qWaitForWindowExposed(rig.area.get()));
    QScrollBar *bar = rig.area->verticalScrollBar();
    QSignalSpy scrolled(rig.area.get(), &ScrollAreaNG::contentScrolled);

    // An item counts as shown only when its whole rectangle, in viewport coordinates, lies inside
    // the viewport; a partly cut off item does not.
    auto itemShown = [&](const QString &name) {
        const QWidget *item = rig.item(name);
        const QRect inViewport(item->mapTo(rig.area->viewport(), QPoint(0, 0)), item->size());
        return rig.area->viewport()->rect().contains(inViewport);
    };
    // Guards the checks that follow: i15 starts at 600 px or lower, far below the viewport, so it
    // can only become visible by scrolling.
    QVERIFY(!itemShown(QStringLiteral("i15")));
    rig.area->listItemSetCurrentIndex(15);
    QVERIFY(bar->value() > 0);
    QVERIFY(itemShown(QStringLiteral("i15")));
    // The list announces its scrolling, the same signal that is forwarded to the items.
    QVERIFY(scrolled.count() > 0);

    // Setting the current item again changes nothing, but still scrolls.
    bar->setValue(0);
    // The bar was just put back to the top, so i15 is out of view again and the next call has to
    // scroll although the current item stays the same.
    rig.log.clear();
    rig.area->listItemSetCurrent(rig.item(QStringLiteral("i15")));
    QCOMPARE(rig.log, QStringList());
    QVERIFY(itemShown(QStringLiteral("i15")));

    // A move brings the moved item into view.
    bar->setValue(0);
    // i18 changes places with i19 and ends up last, so the view has to follow it to its new
    // position, not its old one.
    QVERIFY(rig.area->listItemMoveForward(rig.item(QStringLiteral("i18"))));
    QVERIFY(itemShown(QStringLiteral("i18")));
}

// Tests the layout class on its own, without a list around it, so the sizes can be worked out
// exactly.
void TestScrollAreaNG::ownLayoutSwapsAndStacks()
{
    QWidget host;
    auto *layout = new ScrollAreaNGLayout(&host);
    // Without margins the first widget starts at 0, 0, and the expected rectangles depend only on
    // the heights and the spacing of 5.
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(5);
    QList<QWidget *> widgets;
    for (int i = 0; i < 3; ++i) {
        auto *widget = new QWidget;
        widget->setObjectName(QString(QChar('a' + i)));
        // Heights of 20, 30 and 40 for a, b and c, all different so that a wrong order shows up in
        // the geometry.
        widget->setFixedHeight(20 + 10 * i);
        layout->addWidget(widget);
        widgets << widget;
    }
    // Never added to the layout; it stands for a widget the layout doesn't know.
    QWidget stranger;
    auto order = [&] {
        QString names;
        for (int i = 0; i < layout->count(); ++i)
            names += layout->itemAt(i)->widget()->objectName();
        return names;
    };
    // This and the next two calls must change nothing: one side is null, both sides are the same
    // widget, or one side is not in the layout.
    layout->swapWidgets(nullptr, widgets.at(0));
    layout->swapWidgets(widgets.at(1), widgets.at(1));
    layout->swapWidgets(widgets.at(0), &stranger);
    QCOMPARE(order(), QStringLiteral("abc"));
    // The first and last trade places while b keeps the middle, giving "cba". The arguments come
    // in reverse layout order, which must not matter.
    layout->swapWidgets(widgets.at(2), widgets.at(0));
    QCOMPARE(order(), QStringLiteral("cba"));

    // Top to bottom in list order, full width, hidden widgets take no room.
    widgets.at(1)->hide();
    host.resize(120, 200);
    host.show();
    // Makes the layout apply its geometry now instead of waiting for a posted layout request.
    layout->activate();
    QCOMPARE(widgets.at(2)->geometry(), QRect(0, 0, 120, 40));
    // c takes 0 to 40, then one spacing of 5, so a starts at 45. The hidden b adds neither its 30
    // px nor a second spacing.
    QCOMPARE(widgets.at(0)->geometry(), QRect(0, 45, 120, 20));
    // 40 + 5 + 20 = 65; the plain widgets ask for no minimum width.
    QCOMPARE(layout->minimumSize(), QSize(0, 65));
}

void TestScrollAreaNG::metaTypesInvokableByName()
{
    ScrollAreaNG area;
    // Looking a type up by name succeeds only once it is registered, and a queued call needs that
    // to copy its arguments.
    QVERIFY(QMetaType::type("ScrollAreaNGItem*") != QMetaType::UnknownType);
    QVERIFY(QMetaType::type("QList<ScrollAreaNGItem*>") != QMetaType::UnknownType);

    auto *first = new ScrollAreaNGItem;
    auto *second = new ScrollAreaNGItem;
    // Queued, so nothing happens until the event loop runs. The additional parentheses around the
    // list keep the macro from splitting it at its comma.
    QVERIFY(QMetaObject::invokeMethod(&area, "listItemAppend", Qt::QueuedConnection,
                                      Q_ARG(QList<ScrollAreaNGItem *>, (QList<ScrollAreaNGItem *>{first, second}))));
    QVERIFY(QMetaObject::invokeMethod(&area, "listItemSetCurrent", Qt::QueuedConnection,
                                      Q_ARG(ScrollAreaNGItem *, second)));
    // Created after the calls were queued but before they are delivered, so it misses no signal.
    QSignalSpy changed(&area, &ScrollAreaNG::currentItemChanged);
    // Runs the event loop while waiting. Queued calls to one object arrive in the order they were
    // posted, so both items are in the list before the second is made current.
    QTRY_COMPARE_WITH_TIMEOUT(changed.count(), 1, 3000);
    QCOMPARE(area.getItems(), (QList<ScrollAreaNGItem *>{first, second}));
    QCOMPARE(changed.at(0).at(0).value<ScrollAreaNGItem *>(), second);
}

void TestScrollAreaNG::libraryStyleSheetDrawsNoBorder()
{
    // The style sheet is read from a ":/" resource path, so the resources are set up before the
    // file is opened.
    ctrlLibInitResources();
    QFile sheet(QStringLiteral(":/CtrlLib/css/stylesheet.qss"));
    QVERIFY(sheet.open(QIODevice::ReadOnly | QIODevice::Text));
    QWidget host;
    host.setStyleSheet(QString::fromUtf8(sheet.readAll()));
    auto *layout = new QHBoxLayout(&host);
    auto *list = new ScrollAreaNG;
    auto *plain = new QScrollArea;
    // A contrast to the list: an ordinary scroll area with a box frame must keep it under the same
    // sheet, so a rule that removes the frame from scroll areas in general would fail.
    plain->setFrameShape(QFrame::Box);
    layout->addWidget(list);
    layout->addWidget(plain);
    host.show();
    // Style sheet rules are applied when widgets are polished, at the latest when shown, so the
    // frame widths are read only after that.
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    QCOMPARE(list->frameWidth(), 0);
    QVERIFY(plain->frameWidth() > 0);
}

FLASH_TEST_GUI_MAIN(TestScrollAreaNG)
#include "tst_scrollareang.moc"
