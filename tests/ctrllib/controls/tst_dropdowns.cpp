// ctest-label: gui
// The list controls: the drop-down's entries, the combo box's single mode,
// current index (clamped, and empty on an empty list), choice and labels,
// and the selector's offered entries.
#include "flashtest.h"
#include "librarysheet.h"

#include "combobox.h"
#include "dropdown.h"
#include "iconlabel.h"
#include "selector.h"

#include <QLayout>
#include <QSignalSpy>

namespace {

constexpr int kWaitMs = 3000;

// The entry's geometry is in the drop-down's coordinates, so the click goes to the drop-down
// itself at the centre of the entry. The entries must have been laid out first; the callers show
// the drop-down before they click.
void clickEntry(DropDown *dropDown, int index)
{
    QTest::mouseClick(dropDown, Qt::LeftButton, Qt::NoModifier, dropDown->item(index)->geometry().center());
}

} // namespace

// The tests go from the inner control outwards. DropDown holds the entries and reports a choice by
// index; ComboBox and Selector each have one, reached through getDropDown(), and add their own
// state and signals. Most checks call the controls directly; those that click show the widget
// first and wait until it is exposed, since entries need a real geometry.
class TestDropDowns : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this slot once before the tests, so their widgets are created with the
    // library's style sheet in force.
    void initTestCase() { qApp->setStyleSheet(ctrltest::librarySheet()); }

    void dropDownEntries();
    void dropDownClickSelectsOfferedEntries();

    void comboSingleMode_data();
    void comboSingleMode();
    void comboClearAndFirstEntry();
    void comboCheckCurrentIndex();
    void comboSetCurrentIndexClamps_data();
    void comboSetCurrentIndexClamps();
    void comboItemTextAndVisibility();
    void comboChoiceThroughDropDown();

    void selectorOffersShownEntries();
};

void TestDropDowns::dropDownEntries()
{
    DropDown dropDown;
    // Set before the entries are added; entry 0 is checked below to have taken it over.
    dropDown.setIconPosition(2);
    QSignalSpy selected(&dropDown, SIGNAL(itemSelected(int)));
    dropDown.addItem(QStringLiteral("one"));
    dropDown.addItem(QStringLiteral("two"));
    QCOMPARE(dropDown.count(), 2);
    QCOMPARE(dropDown.itemText(1), QStringLiteral("two"));
    // An index past the end or below 0 gives an empty text instead of failing.
    QCOMPARE(dropDown.itemText(2), QString());
    QCOMPARE(dropDown.itemText(-1), QString());
    QCOMPARE(dropDown.item(0)->getIconPosition(), 2);
    // Minimum in both directions lets an entry grow beyond its size hint but not shrink below it.
    QCOMPARE(dropDown.item(0)->sizePolicy().horizontalPolicy(), QSizePolicy::Minimum);
    QCOMPARE(dropDown.item(0)->sizePolicy().verticalPolicy(), QSizePolicy::Minimum);
    QCOMPARE(dropDown.layout()->count(), 2);
    QCOMPARE(dropDown.layout()->itemAt(1)->widget(), dropDown.item(1));
    QCOMPARE(dropDown.layout()->spacing(), 0);

    dropDown.setItemText(0, QStringLiteral("first"));
    dropDown.setItemText(5, QStringLiteral("nowhere"));
    QCOMPARE(dropDown.itemText(0), QStringLiteral("first"));
    QVERIFY(dropDown.isItemShown(1));
    // An index without an entry counts as not shown, so callers need no range check of their own.
    QVERIFY(!dropDown.isItemShown(2));
    dropDown.setItemShown(1, false);
    QVERIFY(!dropDown.isItemShown(1));

    dropDown.clear();
    QCOMPARE(dropDown.count(), 0);
    QCOMPARE(dropDown.layout()->count(), 0);
    // No event loop runs between clear() and this check, so the entries must be deleted at once
    // and not later.
    QCOMPARE(dropDown.findChildren<IconLabel *>().size(), 0);
    // Adding, renaming, hiding and clearing are no choice, so none of them may report one.
    QCOMPARE(selected.count(), 0);
}

void TestDropDowns::dropDownClickSelectsOfferedEntries()
{
    DropDown dropDown;
    for (const char *text : {"a", "b", "c"})
        dropDown.addItem(QString::fromLatin1(text));
    dropDown.setItemShown(1, false);
    dropDown.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dropDown));
    QSignalSpy selected(&dropDown, SIGNAL(itemSelected(int)));
    clickEntry(&dropDown, 2);
    QCOMPARE(selected.count(), 1);
    // The index counts hidden entries too: "c" is the second entry on screen but is still reported
    // as 2.
    QCOMPARE(selected.at(0).at(0).toInt(), 2);
    // The hidden entry is neither visible nor chosen.
    QVERIFY(!dropDown.item(1)->isVisible());
}

void TestDropDowns::comboSingleMode_data()
{
    QTest::addColumn<bool>("requested");
    QTest::addColumn<int>("entries");
    QTest::addColumn<bool>("single");
    // Single mode takes effect when it is requested and there is exactly one entry; an empty box
    // does not count.
    QTest::newRow("requested, one entry") << true << 1 << true;
    QTest::newRow("requested, two entries") << true << 2 << false;
    QTest::newRow("requested, empty") << true << 0 << false;
    QTest::newRow("not requested, one entry") << false << 1 << false;
}

void TestDropDowns::comboSingleMode()
{
    QFETCH(bool, requested);
    QFETCH(int, entries);
    QFETCH(bool, single);
    ComboBox box;
    // Requested before the entries arrive, so the property has to be worked out again with each
    // one. The row with two entries passes through the state with one.
    box.setSingleMode(requested);
    for (int i = 0; i < entries; ++i)
        box.addItem(QString::number(i));
    QCOMPARE(box.isSingleModeRequested(), requested);
    QCOMPARE(box.property("single-mode").toBool(), single);
    QCOMPARE(box.getDropDown()->property("single-mode").toBool(), single);
    // Style sheet selectors compare a property by its text, so the text form matters besides the
    // bool.
    QCOMPARE(box.property("single-mode").toString(), single ? QStringLiteral("true") : QStringLiteral("false"));
}

void TestDropDowns::comboClearAndFirstEntry()
{
    ComboBox box;
    QCOMPARE(box.currentIndex(), -1);
    QCOMPARE(box.text(), QString());
    QSignalSpy changed(&box, SIGNAL(currentIndexChanged(int)));
    box.addItems({QStringLiteral("nm"), QStringLiteral("um")});
    QCOMPARE(box.count(), 2);
    // The first entry added to an empty box becomes current by itself; the second one does not
    // move the index.
    QCOMPARE(box.currentIndex(), 0);
    QCOMPARE(box.text(), QStringLiteral("nm"));
    box.clear();
    QCOMPARE(box.count(), 0);
    QCOMPARE(box.currentIndex(), -1);
    QCOMPARE(box.text(), QString());
    // After clear() the box is back at index -1, so the next entry again counts as the first.
    box.addItem(QStringLiteral("mW"));
    QCOMPARE(box.currentIndex(), 0);
    QCOMPARE(box.text(), QStringLiteral("mW"));
    // Neither filling nor clearing is announced, although the index went from -1 to 0, back to -1
    // and to 0 again.
    QCOMPARE(changed.count(), 0);
}

void TestDropDowns::comboCheckCurrentIndex()
{
    ComboBox box;
    box.addItems({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
    QSignalSpy changed(&box, SIGNAL(currentIndexChanged(int)));
    QSignalSpy activated(&box, SIGNAL(activated(int)));
    // Entry 0 is already current. Choosing it again sends activated, but no currentIndexChanged,
    // as nothing changed.
    box.checkCurrentIndex(0);
    QCOMPARE(changed.count(), 0);
    QCOMPARE(activated.count(), 1);
    // A different entry sends both signals.
    box.checkCurrentIndex(2);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.at(0).at(0).toInt(), 2);
    QCOMPARE(activated.count(), 2);
    QCOMPARE(activated.at(1).at(0).toInt(), 2);
    QCOMPARE(box.currentIndex(), 2);
    QCOMPARE(box.text(), QStringLiteral("c"));
}

void TestDropDowns::comboSetCurrentIndexClamps_data()
{
    QTest::addColumn<int>("entries");
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("current");
    QTest::addColumn<QString>("label");
    // With 3 entries the index is clamped to 0..2, so 7 and 3 become 2, and -4 becomes 0.
    QTest::newRow("inside") << 3 << 1 << 1 << "1";
    QTest::newRow("above the end") << 3 << 7 << 2 << "2";
    QTest::newRow("at the count") << 3 << 3 << 2 << "2";
    QTest::newRow("negative") << 3 << -4 << 0 << "0";
    // An empty list has no valid index to clamp to: the result is -1 with an empty label, not 0.
    QTest::newRow("empty list") << 0 << 0 << -1 << "";
    QTest::newRow("empty list, index 5") << 0 << 5 << -1 << "";
}

void TestDropDowns::comboSetCurrentIndexClamps()
{
    QFETCH(int, entries);
    QFETCH(int, index);
    QFETCH(int, current);
    QFETCH(QString, label);
    ComboBox box;
    for (int i = 0; i < entries; ++i)
        box.addItem(QString::number(i));
    QSignalSpy changed(&box, SIGNAL(currentIndexChanged(int)));
    QSignalSpy activated(&box, SIGNAL(activated(int)));
    box.setCurrentIndex(index);
    QCOMPARE(box.currentIndex(), current);
    QCOMPARE(box.text(), label);
    // Unlike checkCurrentIndex(), this setter is silent, even when it changes the index.
    QCOMPARE(changed.count() + activated.count(), 0);
}

void TestDropDowns::comboItemTextAndVisibility()
{
    ComboBox box;
    box.addItems({QStringLiteral("a"), QStringLiteral("b")});
    box.setItemText(1, QStringLiteral("B"));
    // Entry 1 is not the current one, so its new text must not reach the label of the closed box.
    QCOMPARE(box.text(), QStringLiteral("a"));
    box.setItemText(0, QStringLiteral("A"));
    QCOMPARE(box.text(), QStringLiteral("A"));
    box.setItemText(4, QStringLiteral("none"));
    QCOMPARE(box.text(), QStringLiteral("A"));
    box.setItemVisible(1, false);
    QVERIFY(!box.getDropDown()->isItemShown(1));
    // The box is not shown in this test, so isVisible() would be false for every entry; isHidden()
    // tells whether the entry itself was hidden.
    QVERIFY(box.getDropDown()->item(1)->isHidden());
    box.setItemVisible(1, true);
    QVERIFY(box.getDropDown()->isItemShown(1));
    // No entry has index 9; the call just has to return.
    box.setItemVisible(9, false);
}

void TestDropDowns::comboChoiceThroughDropDown()
{
    ComboBox box;
    box.addItems({QStringLiteral("nm"), QStringLiteral("um"), QStringLiteral("mm")});
    box.resize(120, 30);
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    QSignalSpy changed(&box, SIGNAL(currentIndexChanged(int)));
    QTest::mouseClick(&box, Qt::LeftButton);
    DropDown *dropDown = box.getDropDown();
    QTRY_VERIFY_WITH_TIMEOUT(dropDown->isVisible(), kWaitMs);
    // The open list must be at least as wide as its box, here 120 pixels, however short the texts
    // are.
    QVERIFY(dropDown->width() >= box.width());
    clickEntry(dropDown, 1);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(box.currentIndex(), 1);
    QCOMPARE(box.text(), QStringLiteral("um"));
    // The choice closes the list at once, without a wait.
    QVERIFY(!dropDown->isVisible());
}

void TestDropDowns::selectorOffersShownEntries()
{
    Selector selector(QStringLiteral("Settings"));
    DropDown *dropDown = selector.getDropDown();
    dropDown->addItem(QStringLiteral("Main"));
    dropDown->addItem(QStringLiteral("Laser"));
    dropDown->addItem(QStringLiteral("Service"));
    dropDown->setItemShown(2, false);
    QVERIFY(selector.isItemShown(1));
    QVERIFY(!selector.isItemShown(2));
    // There are three entries, so index 3 is past the end and not offered.
    QVERIFY(!selector.isItemShown(3));

    selector.show();
    QVERIFY(QTest::qWaitForWindowExposed(&selector));
    QSignalSpy clicked(&selector, SIGNAL(clicked(bool)));
    QSignalSpy selected(&selector, SIGNAL(itemSelected(int)));
    QTest::mouseClick(&selector, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(dropDown->isVisible(), kWaitMs);
    QCOMPARE(clicked.count(), 1);
    // The flag of clicked tells whether the list is now open: true when the click opens it, false
    // when a choice closes it, as checked at the end.
    QCOMPARE(clicked.at(0).at(0).toBool(), true);

    // A hidden entry cannot be clicked, so the signal is sent by hand. This shows that the
    // selector filters by itself: it passes nothing on and leaves the list open.
    emit dropDown->itemSelected(2);  // not offered
    QCOMPARE(selected.count(), 0);
    QVERIFY(dropDown->isVisible());
    clickEntry(dropDown, 1);
    QCOMPARE(selected.count(), 1);
    QCOMPARE(selected.at(0).at(0).toInt(), 1);
    QVERIFY(!dropDown->isVisible());
    QCOMPARE(clicked.count(), 2);
    QCOMPARE(clicked.at(1).at(0).toBool(), false);
}

FLASH_TEST_GUI_MAIN(TestDropDowns)
#include "tst_dropdowns.moc"
