// ctest-label: gui
// The NG drop-down (rows of the shown items, item indexes outside and combo
// rows inside, the width rule, the current text kept over a rebuild) and the
// column header with its show/hide button.
#include "flashtest.h"
#include "librarysheet.h"
#include "colheader.h"
#include "dropdownng.h"
#include "showhidebutton.h"

#include <QFontMetrics>
#include <QSignalSpy>
#include <QStandardItemModel>

namespace {

// Items 0 (shown), 1 (hidden), 2 (shown).
void fillThree(DropDownNG &dropDown)
{
    // The order fixes the rows: with item 1 hidden, item 0 gets combo row 0 and item 2 gets row 1.
    // Item index and row differ from there on, which the tests below rely on.
    dropDown.setItem(0, QStringLiteral("Alpha"));
    dropDown.setItem(1, QStringLiteral("Beta"), QIcon(), QVariant(), false);
    dropDown.setItem(2, QStringLiteral("Gamma"), QIcon(), QStringLiteral("g"));
}

// Recomputes the width a drop-down should have for the given shown texts. It measures in the font
// the widget has at the moment of the call, so a style sheet must still be set when this runs.
int widthFor(const DropDownNG &dropDown, const QStringList &texts)
{
    const QFontMetrics metrics(dropDown.font());
    // Texts narrower than 25 pixels count as 25. With the 25 added at the end, a list without
    // texts gives 50, and a widest text of 60 pixels gives 85.
    int widest = 25;
    for (const QString &text : texts)
        widest = std::max(widest, metrics.boundingRect(text).width());
    return widest + 25;
}

} // namespace

// Qt Test runs each private slot as a test and feeds the one with a matching _data slot once per
// data row. The tests build their own widgets, so they don't depend on the order they run in.
class TestDropDownNG : public QObject
{
    Q_OBJECT

private slots:
    void shownItemsGetRows();
    void activatedRowBecomesItemIndex_data();
    void activatedRowBecomesItemIndex();
    void setCurrentIndexTakesItemIndexes();
    void currentIndexChangedCarriesRowAndNeedsEnabled();
    void rebuildKeepsCurrentText();
    void widthFollowsShownTexts();
    void widthInTheSheetsFont();
    void disabledIndexCannotBeChosen();
    void clearForgetsEverything();

    void colHeaderShowState();
    void colHeaderContextMenu();
};

void TestDropDownNG::shownItemsGetRows()
{
    DropDownNG dropDown;
    fillThree(dropDown);
    QCOMPARE(dropDown.itemCount(), 3);
    // count() is the number of combo rows, while itemCount() includes the hidden item.
    QCOMPARE(dropDown.count(), 2);
    QCOMPARE(dropDown.rowOf(0), 0);
    QCOMPARE(dropDown.rowOf(1), -1);
    QCOMPARE(dropDown.rowOf(2), 1);
    // itemText() and itemData() take rows: row 1 is item 2, since hidden item 1 takes up no row.
    QCOMPARE(dropDown.itemText(1), QStringLiteral("Gamma"));
    QCOMPARE(dropDown.itemData(1).toString(), QStringLiteral("g"));

    // An index beyond the number of items is never offered.
    dropDown.setItem(7, QStringLiteral("Far"));
    QCOMPARE(dropDown.count(), 2);
    QCOMPARE(dropDown.rowOf(7), -1);

    // Showing item 1 puts it between the other two by item order, so item 2 moves from row 1 to
    // row 2.
    dropDown.setItemShown(1, true);
    QCOMPARE(dropDown.count(), 3);
    QCOMPARE(dropDown.rowOf(1), 1);
    QCOMPARE(dropDown.rowOf(2), 2);
}

void TestDropDownNG::activatedRowBecomesItemIndex_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("emitted");
    QTest::addColumn<int>("index");

    QTest::newRow("row0") << 0 << 1 << 0;
    QTest::newRow("row1-is-item2") << 1 << 1 << 2;
    // Two items are shown, so row 2 is the first one past the end. The index -1 in this row and
    // the next is a filler, as it isn't compared when no signal is expected.
    QTest::newRow("beyond") << 2 << 0 << -1;
    QTest::newRow("negative") << -1 << 0 << -1;
}

void TestDropDownNG::activatedRowBecomesItemIndex()
{
    QFETCH(int, row);
    QFETCH(int, emitted);
    QFETCH(int, index);

    DropDownNG dropDown;
    fillThree(dropDown);
    // The string form of SIGNAL picks one of the two sigActivated overloads by its parameter type.
    QSignalSpy activated(&dropDown, SIGNAL(sigActivated(int)));
    QSignalSpy activatedText(&dropDown, SIGNAL(sigActivated(QString)));
    // Raises the combo box's own signal by name, with no pop-up or mouse needed. invokeMethod
    // returns false if no such signature exists, so the check also catches a wrong name.
    QVERIFY(QMetaObject::invokeMethod(&dropDown, "activated", Q_ARG(int, row)));
    QCOMPARE(activated.count(), emitted);
    // Reading at(0) of an empty spy would be out of range, so the argument is read just when a
    // signal is expected.
    if (emitted)
        QCOMPARE(activated.at(0).at(0).toInt(), index);

    const QString gamma = QStringLiteral("Gamma");
    QVERIFY(QMetaObject::invokeMethod(&dropDown, "activated", Q_ARG(QString, gamma)));
    // The text overload passes its text on unchanged, whatever row the int overload was given
    // before.
    QCOMPARE(activatedText.count(), 1);
    QCOMPARE(activatedText.at(0).at(0).toString(), QStringLiteral("Gamma"));
}

void TestDropDownNG::setCurrentIndexTakesItemIndexes()
{
    DropDownNG dropDown;
    fillThree(dropDown);
    QSignalSpy changed(&dropDown, &DropDownNG::sigCurrentIndexChanged);
    QSignalSpy textChanged(&dropDown, &DropDownNG::sigCurrentTextChanged);

    dropDown.setCurrentIndex(2);
    // The setter takes item index 2, but currentIndex() answers with the row, 1.
    QCOMPARE(dropDown.currentIndex(), 1);
    QCOMPARE(dropDown.currentText(), QStringLiteral("Gamma"));
    // Hidden, unknown and negative indexes change nothing.
    dropDown.setCurrentIndex(1);
    dropDown.setCurrentIndex(3);
    // A plain QComboBox would clear its selection on -1; here Gamma has to stay current.
    dropDown.setCurrentIndex(-1);
    QCOMPARE(dropDown.currentIndex(), 1);
    // Set from outside: no signal.
    QCOMPARE(changed.count(), 0);
    QCOMPARE(textChanged.count(), 0);
}

void TestDropDownNG::currentIndexChangedCarriesRowAndNeedsEnabled()
{
    DropDownNG dropDown;
    fillThree(dropDown);
    QSignalSpy changed(&dropDown, &DropDownNG::sigCurrentIndexChanged);
    QSignalSpy textChanged(&dropDown, &DropDownNG::sigCurrentTextChanged);

    // The qualified call bypasses the setter that takes item indexes: 1 is a row here, and the
    // change is reported as one made by the user would be.
    dropDown.QComboBox::setCurrentIndex(1);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.at(0).at(0).toInt(), 1); // the row, not item index 2
    QCOMPARE(dropDown.getCurrentRow(), 1);
    QCOMPARE(textChanged.count(), 1);
    QCOMPARE(textChanged.at(0).at(0).toString(), QStringLiteral("Gamma"));

    // While the widget is disabled, the combo box still moves to row 0, but nothing is sent and
    // getCurrentRow() keeps the last reported row, 1.
    dropDown.setEnabled(false);
    dropDown.QComboBox::setCurrentIndex(0);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(dropDown.getCurrentRow(), 1);
}

void TestDropDownNG::rebuildKeepsCurrentText()
{
    DropDownNG dropDown;
    fillThree(dropDown);
    dropDown.setCurrentIndex(2);
    QSignalSpy changed(&dropDown, &DropDownNG::sigCurrentIndexChanged);

    dropDown.setItemShown(1, true);
    QCOMPARE(dropDown.currentText(), QStringLiteral("Gamma"));
    // Gamma is found again by its text: its row went from 1 to 2, and no signal tells of the new
    // row number.
    QCOMPARE(dropDown.currentIndex(), 2);
    QCOMPARE(changed.count(), 0);
}

void TestDropDownNG::widthFollowsShownTexts()
{
    DropDownNG dropDown;
    // Minimum and maximum are equal, so the width is fixed, even with no items.
    QCOMPARE(dropDown.minimumWidth(), 50);
    QCOMPARE(dropDown.maximumWidth(), 50);

    fillThree(dropDown);
    // Replaces Beta by a longer text that stays hidden, so it must not widen the drop-down yet.
    dropDown.setItem(1, QStringLiteral("A much longer hidden entry"), QIcon(), QVariant(), false);
    const int shownWidth = widthFor(dropDown, {QStringLiteral("Alpha"), QStringLiteral("Gamma")});
    QCOMPARE(dropDown.minimumWidth(), shownWidth);
    QCOMPARE(dropDown.maximumWidth(), shownWidth);

    dropDown.setItemShown(1, true);
    const int longWidth = widthFor(dropDown, {QStringLiteral("A much longer hidden entry")});
    // Makes sure the long text really is the wider one; otherwise the next comparisons couldn't
    // show that the width has followed it.
    QVERIFY(longWidth > shownWidth);
    QCOMPARE(dropDown.minimumWidth(), longWidth);
    QCOMPARE(dropDown.maximumWidth(), longWidth);
}

void TestDropDownNG::widthInTheSheetsFont()
{
    // The sheet applies to the whole application and is set before the drop-down is built, so its
    // items are measured in the sheet's font.
    qApp->setStyleSheet(ctrltest::librarySheet());
    DropDownNG dropDown;
    fillThree(dropDown);
    const int size = dropDown.font().pixelSize();
    const int width = dropDown.minimumWidth();
    const int expected = widthFor(dropDown, {QStringLiteral("Alpha"), QStringLiteral("Gamma")});
    // The sheet is removed before the first comparison, because a failing QCOMPARE leaves the
    // function at once and the sheet would then affect later tests. That is why the results are
    // held in locals.
    qApp->setStyleSheet(QString());

    QCOMPARE(size, 20);
    QCOMPARE(width, expected);
}

void TestDropDownNG::disabledIndexCannotBeChosen()
{
    DropDownNG dropDown;
    fillThree(dropDown);
    // Takes an item index: item 2 is entry 1 in the model, as hidden item 1 has no entry there.
    dropDown.setDisabledIndex(2);
    QCOMPARE(dropDown.getDisabledIndex(), 2);
    auto *model = qobject_cast<QStandardItemModel *>(dropDown.model());
    // The cast gives null for another kind of model, so the test stops here before using the
    // pointer.
    QVERIFY(model);
    QVERIFY(model->item(0)->isEnabled());
    QVERIFY(!model->item(1)->isEnabled());
    dropDown.setDisabledIndex(-1);
    QVERIFY(model->item(1)->isEnabled());
}

void TestDropDownNG::clearForgetsEverything()
{
    DropDownNG dropDown;
    fillThree(dropDown);
    dropDown.clear();
    QCOMPARE(dropDown.itemCount(), 0);
    QCOMPARE(dropDown.count(), 0);
    // The hidden item is dropped too, and an item index that had a row now answers -1.
    QCOMPARE(dropDown.rowOf(0), -1);
    QCOMPARE(dropDown.minimumWidth(), 50);
}

void TestDropDownNG::colHeaderShowState()
{
    ColHeader header;
    QSignalSpy changed(&header, &ColHeader::sigShowStateChanged);
    QVERIFY(header.isShown());

    header.setShowState(true); // the current state: nothing
    QCOMPARE(changed.count(), 0);
    header.setShowState(false);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.at(0).at(0).toBool(), false);
    // The header passes its state on to its button, so the two agree.
    QVERIFY(!header.getButton()->isShown());

    // The button folds and unfolds.
    QTest::mouseClick(header.getButton(), Qt::LeftButton);
    QCOMPARE(changed.count(), 2);
    // The spy keeps the earlier signal, so the click's signal is the second entry.
    QCOMPARE(changed.at(1).at(0).toBool(), true);
    QVERIFY(header.isShown());
    QVERIFY(header.getButton()->isShown());

    ShowHideButton button;
    button.setShowState(false);
    QVERIFY(!button.isShown());
}

void TestDropDownNG::colHeaderContextMenu()
{
    ColHeader header;
    QSignalSpy requested(&header, &ColHeader::sigCustomContextMenuRequested);
    // Raises the widget's own context menu signal without a real right click. The header sends it
    // on with itself as first argument, so a shared receiver can tell which header was meant.
    QVERIFY(QMetaObject::invokeMethod(&header, "customContextMenuRequested",
                                      Q_ARG(QPoint, QPoint(3, 4))));
    QCOMPARE(requested.count(), 1);
    // QCOMPARE needs the same type on both sides, hence the cast to QWidget *.
    QCOMPARE(requested.at(0).at(0).value<QWidget *>(), static_cast<QWidget *>(&header));
    QCOMPARE(requested.at(0).at(1).toPoint(), QPoint(3, 4));
}

// The .moc include after this line is needed because the Q_OBJECT class is defined in this source
// file and not in a header.
FLASH_TEST_GUI_MAIN(TestDropDownNG)
#include "tst_dropdownng.moc"
