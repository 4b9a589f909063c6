// ctest-label: gui
// The library's basic controls: the button's colour and size codes (and
// that a change after the first show reaches the style sheet), the caption
// in every click, the icon label's layout, the lamp and its blinking, the
// lamp button, the segmented display, the line edit's committed text and
// the number field's filter, formats, nudge and hold-off.
#include "flashtest.h"
#include "librarysheet.h"

#include "button.h"
#include "display.h"
#include "iconlabel.h"
#include "indicator.h"
#include "indicatorbutton.h"
#include "lineedit.h"
#include "lineeditnumber.h"

#include <QHBoxLayout>
#include <QLayout>
#include <QSignalSpy>

namespace {

// Upper bound for the polling QTRY checks, which return as soon as their condition holds; a
// passing run does not spend this time, only a failing one does.
constexpr int kWaitMs = 3000;
// Given to setFeedbackHoldOffMs in the hold-off tests, so that waiting for the end of a hold-off
// takes a fraction of kWaitMs.
constexpr int kShortHoldOffMs = 50;
// The faces for colour codes 0, 3 and 2 are compared exactly with a painted pixel, so they have to
// change together with the colours in the library's sheet.
const QColor kRedFace(0x87, 0x21, 0x2E);
const QColor kGreenFace(0xAB, 0xC2, 0x17);
const QColor kDarkGreyFace(0x55, 0x55, 0x55);

} // namespace

// QtTest runs each private slot as a test, in the order declared here. A slot ending in _data is
// not a test itself: it fills the table for the slot of the same name, which then runs once per
// row and reads its columns with QFETCH.
class TestButtonsLabels : public QObject
{
    Q_OBJECT

private slots:
    // Runs once before the first test. The sheet is set on the application, so every button
    // created later is styled by it; the face colours and font sizes expected below come from
    // there.
    void initTestCase() { qApp->setStyleSheet(ctrltest::librarySheet()); }

    void buttonColorCodes_data();
    void buttonColorCodes();
    void buttonSizeCodes_data();
    void buttonSizeCodes();
    void buttonSizeOutsideTableChangesNothing();
    void buttonStyleChangesAfterShowReachTheSheet();
    void buttonClickCarriesCaption();

    void iconLabelLayoutAndSizeHint_data();
    void iconLabelLayoutAndSizeHint();

    void indicatorBlinking();
    void indicatorPaintsItsColour();
    void indicatorButtonStateAndColours();

    void displayFields_data();
    void displayFields();

    void lineEditCommitAndReset();

    void numberFilter_data();
    void numberFilter();
    void numberFormats_data();
    void numberFormats();
    void nudge_data();
    void nudge();
    void nudgeWithoutStepDoesNothing();
    void holdOffShowsNewestValueAfterwards();
    void holdOffWithoutOutsideValueKeepsNudgedText();
    void arrowKeysReportAndNudge();
};

void TestButtonsLabels::buttonColorCodes_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("property");
    QTest::newRow("0 red") << 0 << "red";
    QTest::newRow("1 grey") << 1 << "grey";
    QTest::newRow("2 dark-grey") << 2 << "dark-grey";
    QTest::newRow("3 green") << 3 << "green";
    QTest::newRow("4 orange") << 4 << "orange";
    // For an unknown code only the style property falls back to red. The test still expects
    // getColorCode() to give back the 7 that was passed in, so the code and the property can
    // differ.
    QTest::newRow("7 unknown is red") << 7 << "red";
    QTest::newRow("-1 unknown is red") << -1 << "red";
}

void TestButtonsLabels::buttonColorCodes()
{
    QFETCH(int, code);
    QFETCH(QString, property);
    Button button(QStringLiteral("OK"));
    QCOMPARE(button.getColorCode(), 0);
    QCOMPARE(button.property("button-color").toString(), QStringLiteral("red"));
    QCOMPARE(button.property("button-checked-color").toString(), QStringLiteral("orange"));
    QCOMPARE(button.getCheckedColorCode(), 4);
    // Moves away from the default first. Without this step the rows expecting red would pass even
    // if setColor did nothing, because a new button is red already.
    button.setColor(4);
    button.setColor(code);
    QCOMPARE(button.getColorCode(), code);
    QCOMPARE(button.property("button-color").toString(), property);
}

void TestButtonsLabels::buttonSizeCodes_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QString>("property");
    QTest::newRow("0") << 0 << QSize(95, 55) << "normal";
    // Codes 0 and 1 share 95 x 55 and differ only in the property, while codes 4 to 9 share "fat"
    // with different sizes. Neither column can be derived from the other.
    QTest::newRow("1") << 1 << QSize(95, 55) << "fat";
    QTest::newRow("2") << 2 << QSize(55, 35) << "small";
    QTest::newRow("3") << 3 << QSize(65, 30) << "small";
    QTest::newRow("4") << 4 << QSize(30, 30) << "fat";
    QTest::newRow("5") << 5 << QSize(40, 40) << "fat";
    QTest::newRow("6") << 6 << QSize(32, 32) << "fat";
    QTest::newRow("7") << 7 << QSize(65, 40) << "fat";
    QTest::newRow("8") << 8 << QSize(46, 38) << "fat";
    QTest::newRow("9") << 9 << QSize(29, 24) << "fat";
    QTest::newRow("10") << 10 << QSize(85, 35) << "longsmall";
}

void TestButtonsLabels::buttonSizeCodes()
{
    QFETCH(int, code);
    QFETCH(QSize, size);
    QFETCH(QString, property);
    Button button(QStringLiteral("OK"));
    QCOMPARE(button.minimumSize(), QSize(95, 55));
    QCOMPARE(button.maximumSize(), QSize(95, 55));
    QCOMPARE(button.property("button-size").toString(), QStringLiteral("normal"));
    button.setSize(code);
    // Minimum and maximum are both set to the table's size, which fixes the button so that a
    // layout cannot stretch or shrink it.
    QCOMPARE(button.minimumSize(), size);
    QCOMPARE(button.maximumSize(), size);
    QCOMPARE(button.property("button-size").toString(), property);
}

void TestButtonsLabels::buttonSizeOutsideTableChangesNothing()
{
    Button button(QStringLiteral("OK"));
    // Starts from code 2 and not from the default, so that a fallback to 95 x 55 would be noticed
    // as well as a wrong size.
    button.setSize(2);
    // 11 is the first code past the table's last row and -1 the last one before its first, so both
    // edges are covered.
    for (int code : {11, -1, 100}) {
        button.setSize(code);
        QCOMPARE(button.minimumSize(), QSize(55, 35));
        QCOMPARE(button.maximumSize(), QSize(55, 35));
        QCOMPARE(button.property("button-size").toString(), QStringLiteral("small"));
    }
}

// The sheet reads "button-color" and "button-size" only when the button
// is polished: a change after the first show must still show.
void TestButtonsLabels::buttonStyleChangesAfterShowReachTheSheet()
{
    // No caption: the centre pixel is the face.
    Button button{QString()};
    button.show();
    QVERIFY(QTest::qWaitForWindowExposed(&button));
    // The first show has polished the button with its default properties: red face and the 14
    // pixel font of the "normal" size.
    QCOMPARE(ctrltest::centrePixel(&button), kRedFace);
    QCOMPARE(button.font().pixelSize(), 14);

    // The test does not re-polish the button itself, so the new face can only appear if setColor
    // makes the style read the changed property again.
    button.setColor(3);
    QCOMPARE(ctrltest::centrePixel(&button), kGreenFace);
    button.setColor(2);
    QCOMPARE(ctrltest::centrePixel(&button), kDarkGreyFace);

    // Code 1 sets "fat" (18 pixels, bold) and code 2 sets "small" (12 pixels, not bold). Going
    // from bold to plain shows that the earlier rule is dropped, not just added to.
    button.setSize(1);
    QCOMPARE(button.font().pixelSize(), 18);
    QVERIFY(button.font().bold());
    button.setSize(2);
    QCOMPARE(button.font().pixelSize(), 12);
    QVERIFY(!button.font().bold());
}

void TestButtonsLabels::buttonClickCarriesCaption()
{
    Button button(QStringLiteral("OK"));
    // The signature given as text selects the signal with two arguments, apart from Qt's own
    // clicked(bool). It is matched at run time, so renaming the signal or changing its arguments
    // breaks this test without a compiler error.
    QSignalSpy spy(&button, SIGNAL(clicked(bool,QString)));
    button.show();
    QVERIFY(QTest::qWaitForWindowExposed(&button));
    QTest::mouseClick(&button, Qt::LeftButton);
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).toBool(), false);
    QCOMPARE(spy.at(0).at(1).toString(), QStringLiteral("OK"));

    // Now checkable, the button goes from unchecked to checked with the next click, so the flag is
    // true. The caption is changed too, which shows that the signal carries the text at the time
    // of the click.
    button.setCheckable(true);
    button.setText(QStringLiteral("Laser"));
    QTest::mouseClick(&button, Qt::LeftButton);
    QCOMPARE(spy.count(), 2);
    QCOMPARE(spy.at(1).at(0).toBool(), true);
    QCOMPARE(spy.at(1).at(1).toString(), QStringLiteral("Laser"));
}

void TestButtonsLabels::iconLabelLayoutAndSizeHint_data()
{
    QTest::addColumn<int>("position");
    QTest::addColumn<bool>("iconFirst");
    QTest::addColumn<bool>("iconInLayout");
    QTest::newRow("0 no icon") << 0 << false << false;
    QTest::newRow("1 icon before") << 1 << true << true;
    QTest::newRow("2 icon after") << 2 << false << true;
    // Position 5 lies outside the known values and is treated as 0: the icon is left out of the
    // layout.
    QTest::newRow("5 no icon") << 5 << false << false;
}

void TestButtonsLabels::iconLabelLayoutAndSizeHint()
{
    QFETCH(int, position);
    QFETCH(bool, iconFirst);
    QFETCH(bool, iconInLayout);
    IconLabel label(QStringLiteral("Entry"));
    // True although the label has not been shown yet, so this is not the same question as
    // QWidget::isVisible().
    QVERIFY(label.isShown());
    QCOMPARE(label.getIconPosition(), 0);
    QCOMPARE(label.margin(), 5);
    label.setIcon(QPixmap(16, 16));
    label.setIconPosition(position);
    QCOMPARE(label.text(), QStringLiteral("Entry"));

    QLayout *layout = label.layout();
    QVERIFY(layout);
    // indexOf gives -1 for a widget that is not in the layout. The icon label itself exists in
    // every position, even where it is not laid out.
    QCOMPARE(layout->indexOf(label.getIconLabel()) >= 0, iconInLayout);
    QCOMPARE(layout->itemAt(0)->widget() == label.getIconLabel(), iconFirst);
    if (iconInLayout && !iconFirst)
        QCOMPARE(layout->itemAt(layout->count() - 1)->widget(), label.getIconLabel());

    // The hint adds both widths plus a fixed 16 and takes the larger height. Part hints of 16 x 16
    // and 30 x 13 give 62 x 16. The icon's width counts in every row, also where the icon is not
    // in the layout.
    const QSize icon = label.getIconLabel()->sizeHint();
    const QSize text = label.getTextLabel()->sizeHint();
    QCOMPARE(label.sizeHint(), QSize(icon.width() + text.width() + 16, qMax(icon.height(), text.height())));

    label.setText(QStringLiteral("Other"));
    QCOMPARE(label.getTextLabel()->text(), QStringLiteral("Other"));
}

void TestButtonsLabels::indicatorBlinking()
{
    Indicator lamp;
    // Colours are passed as 0xAARRGGBB packed into an int. With full alpha the value exceeds the
    // largest int, hence the unsigned literal and the cast; the resulting int is negative, so a
    // sign check on a colour code would be wrong.
    const int orange = int(0xFFF58B2Eu);
    const int grey = int(0xFF555555u);
    lamp.setColor(grey);
    lamp.setBlinking(true, 500, orange);
    QVERIFY(lamp.isBlinking());
    // Blinking begins in the lit phase, so the blink colour shows at once and not only after the
    // first 500 ms.
    QVERIFY(lamp.isLit());
    QVERIFY(lamp.isBlinkTimerActive());
    QCOMPARE(lamp.blinkInterval(), 500);
    QCOMPARE(lamp.getBlinkColorCode(), orange);
    QCOMPARE(lamp.shownColor(), QColor(0xF5, 0x8B, 0x2E));
    // Steps the phase by hand so that the test need not wait for the timer. The dark phase shows
    // the colour from setColor, and the timer has to stay active because being unlit is not the
    // end of blinking.
    lamp.toggleBlink();
    QVERIFY(!lamp.isLit());
    QCOMPARE(lamp.shownColor(), QColor(0x55, 0x55, 0x55));
    QVERIFY(lamp.isBlinkTimerActive());

    // Switched off during the dark phase: the lamp stays unlit and the timer stops, so no later
    // tick can light it again.
    lamp.setBlinking(false, 500, grey);
    QVERIFY(!lamp.isBlinking());
    QVERIFY(!lamp.isLit());
    QVERIFY(!lamp.isBlinkTimerActive());
}

void TestButtonsLabels::indicatorPaintsItsColour()
{
    Indicator lamp;
    lamp.setColor(int(0xFFFF0000u));
    lamp.show();
    QVERIFY(QTest::qWaitForWindowExposed(&lamp));
    QCOMPARE(lamp.size(), QSize(18, 18));
    QCOMPARE(ctrltest::centrePixel(&lamp), QColor(Qt::red));
    // Changing the colour of a visible lamp has to repaint it; the second pixel is read without
    // another show.
    lamp.setColor(int(0xFF555555u));
    QCOMPARE(ctrltest::centrePixel(&lamp), QColor(0x55, 0x55, 0x55));
}

void TestButtonsLabels::indicatorButtonStateAndColours()
{
    const int red = int(0xFFFF0000u);
    const int grey = int(0xFF555555u);
    const int green = int(0xFF00FF00u);
    IndicatorButton lampButton(QStringLiteral("Laser"));
    Indicator *lamp = lampButton.getIndicator();
    // The first colour is for the on state, the second for off. The button starts off, so the lamp
    // takes grey.
    lampButton.setColors(red, grey);
    QCOMPARE(lamp->getColorCode(), grey);
    lampButton.setState(true);
    QCOMPARE(lamp->getColorCode(), red);
    // New colours given while the button is on reach the lamp at once, without a change of state.
    lampButton.setColors(green, grey);
    QCOMPARE(lamp->getColorCode(), green);

    // Created after setState, so the counts below cover only the toggleState calls. The signal
    // carries the new state: on becomes off, so false.
    QSignalSpy toggled(&lampButton, SIGNAL(toggled(bool)));
    lampButton.toggleState();
    QCOMPARE(toggled.count(), 1);
    QCOMPARE(toggled.at(0).at(0).toBool(), false);
    QCOMPARE(lamp->getColorCode(), grey);

    // Not toggleable: the state still flips and is reported, the lamp keeps
    // its colour.
    lampButton.setToggleable(false);
    lampButton.toggleState();
    QCOMPARE(toggled.count(), 2);
    QCOMPARE(toggled.at(1).at(0).toBool(), true);
    QVERIFY(lampButton.isOn());
    QCOMPARE(lamp->getColorCode(), grey);

    // Enabling and disabling has to reach both parts, the lamp and the button.
    lampButton.setEnabled(false);
    QVERIFY(!lamp->isEnabled());
    QVERIFY(!lampButton.getButton()->isEnabled());
    lampButton.setEnabled(true);
    QVERIFY(lamp->isEnabled());
    QVERIFY(lampButton.getButton()->isEnabled());
}

void TestButtonsLabels::displayFields_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("width");
    QTest::addColumn<QStringList>("substitutions");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("fields");
    // Two fields of three characters hold six, so the G is dropped.
    QTest::newRow("cut") << 2 << 3 << QStringList() << "ABCDEFG" << QStringList{"ABC", "DEF"};
    // The list has one entry per field even when the text runs out; fields without text are empty
    // strings.
    QTest::newRow("short") << 2 << 3 << QStringList() << "AB" << QStringList{"AB", ""};
    // Each pair replaces its first character by its second, one pair after the other over the
    // whole text. "aAbB" becomes "bAbB" by "ab" and then "cAcB" by "bc", so the original a ends as
    // c. Swapping the pairs would give a different result.
    QTest::newRow("substituted in order")
        << 1 << 4 << QStringList{"ab", "bc"} << "aAbB" << QStringList{"cAcB"};
    QTest::newRow("case-sensitive") << 1 << 3 << QStringList{"xo"} << "xXx" << QStringList{"oXo"};
}

void TestButtonsLabels::displayFields()
{
    QFETCH(int, count);
    QFETCH(int, width);
    QFETCH(QStringList, substitutions);
    QFETCH(QString, text);
    QFETCH(QStringList, fields);
    Display display(count, width, substitutions);
    display.setText(text);
    QCOMPARE(display.getFields(), fields);
}

void TestButtonsLabels::lineEditCommitAndReset()
{
    LineEdit edit;
    QSignalSpy editing(&edit, SIGNAL(textEditing()));
    QSignalSpy saved(&edit, SIGNAL(textSaved(QString)));
    QSignalSpy reset(&edit, SIGNAL(textReset()));
    // Text set by the program counts as committed: it becomes the saved text that Escape returns
    // to.
    edit.setText(QStringLiteral("abc"));
    QCOMPARE(edit.getSavedText(), QStringLiteral("abc"));
    QCOMPARE(edit.text(), QStringLiteral("abc"));

    edit.show();
    QVERIFY(QTest::qWaitForWindowExposed(&edit));
    QTest::keyClicks(&edit, QStringLiteral("de"));
    // The report of an edit is not expected right after the keys, so the test polls for it.
    QTRY_COMPARE_WITH_TIMEOUT(editing.count(), 1, kWaitMs);
    QTest::keyClicks(&edit, QStringLiteral("f"));
    // Asks for a check directly instead of waiting for one. The text has changed again, but this
    // edit has been reported already.
    edit.checkForNewText();
    QCOMPARE(editing.count(), 1);  // once per edit

    // Escape discards everything typed since the last commit, restores "abc" and ends the edit, so
    // that the next typing starts a new one.
    QTest::keyClick(&edit, Qt::Key_Escape);
    QCOMPARE(reset.count(), 1);
    QCOMPARE(edit.text(), QStringLiteral("abc"));
    QVERIFY(!edit.isEditing());

    QTest::keyClicks(&edit, QStringLiteral("x"));
    QTest::keyClick(&edit, Qt::Key_Return);
    QCOMPARE(saved.count(), 1);
    // Compared with the field's own text and not with a literal, which leaves open where the
    // cursor puts the x after the reset.
    QCOMPARE(saved.at(0).at(0).toString(), edit.text());
    QCOMPARE(edit.getSavedText(), edit.text());
    // Return has made the shown text the saved text, so the check finds nothing new and the count
    // stays at 1.
    edit.checkForNewText();
    QCOMPARE(editing.count(), 1);
}

void TestButtonsLabels::numberFilter_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");
    // A comma is turned into a decimal point; the space and the unit are dropped.
    QTest::newRow("comma and unit") << "1,5 mW" << "1.5";
    // Characters are filtered one by one without reading the number, so losing the e turns -2000
    // into -23.
    QTest::newRow("exponent letter dropped") << "-2e3" << "-23";
    // The x passes the filter but the hex digit F does not, so 0x1F is cut to 0x1.
    QTest::newRow("hex marks kept") << "+0x1F" << "+0x1";
    QTest::newRow("upper X kept") << "0X9" << "0X9";
    QTest::newRow("nothing left") << "abc" << "";
}

void TestButtonsLabels::numberFilter()
{
    QFETCH(QString, text);
    QFETCH(QString, shown);
    LineEditNumber edit;
    edit.setText(text);
    QCOMPARE(edit.text(), shown);
    // The saved text is the filtered one too, so a reset cannot bring back characters that the
    // filter removed.
    QCOMPARE(edit.getSavedText(), shown);
}

// setNumber's two formats: significant digits, or fixed-point with digits
// decimals.
void TestButtonsLabels::numberFormats_data()
{
    QTest::addColumn<bool>("significant");
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("digits");
    QTest::addColumn<QString>("text");
    QTest::newRow("123.45 to 3") << true << 123.45 << 3 << "123";
    QTest::newRow("0.0123 to 3") << true << 0.0123 << 3 << "0.0123";
    // Rounded to two digits and filled up with zeros to keep the magnitude; no exponent form is
    // used.
    QTest::newRow("98765 to 2") << true << 98765.0 << 2 << "99000";
    // Trailing zeros are kept, so the text shows how many digits were asked for.
    QTest::newRow("1.5 to 4") << true << 1.5 << 4 << "1.500";
    // Zero has no leading digit to count from. It is shown with digits - 1 decimals, here two.
    QTest::newRow("zero to 3") << true << 0.0 << 3 << "0.00";
    QTest::newRow("no digits") << true << 123.0 << 0 << "0";
    QTest::newRow("negative digits") << true << 123.0 << -2 << "0";
    // Negative values: the magnitude sets the exponent, the sign stays.
    QTest::newRow("-123.45 to 3") << true << -123.45 << 3 << "-123";
    QTest::newRow("-0.0123 to 3") << true << -0.0123 << 3 << "-0.0123";
    QTest::newRow("-98765 to 2") << true << -98765.0 << 2 << "-99000";
    // An exact half rounds away from zero. Rounding half to even, as printf-style formatting
    // commonly does, would give -2.
    QTest::newRow("-2.5 to 1") << true << -2.5 << 1 << "-3";
    // Values without digits to count are shown as 0 is, in either format.
    QTest::newRow("-0 to 3") << true << -0.0 << 3 << "0.00";
    QTest::newRow("nan to 3") << true << qQNaN() << 3 << "0.00";
    QTest::newRow("inf to 3") << true << qInf() << 3 << "0.00";
    // The sign of an infinity is lost as well: the text is that of 0 with two digits.
    QTest::newRow("-inf to 2") << true << -qInf() << 2 << "0.0";
    QTest::newRow("fixed 1.5 with 2") << false << 1.5 << 2 << "1.50";
    QTest::newRow("fixed -0.5 with 2") << false << -0.5 << 2 << "-0.50";
    QTest::newRow("fixed nan with 2") << false << qQNaN() << 2 << "0.00";
    QTest::newRow("fixed inf with 1") << false << qInf() << 1 << "0.0";
    QTest::newRow("fixed -inf with 0") << false << -qInf() << 0 << "0";
}

void TestButtonsLabels::numberFormats()
{
    QFETCH(bool, significant);
    QFETCH(double, value);
    QFETCH(int, digits);
    QFETCH(QString, text);
    if (significant)
        QCOMPARE(LineEditNumber::formatSignificant(value, digits), text);
    LineEditNumber edit;
    // A new field has no hold-off running, so the number is shown at once.
    edit.setNumber(value, digits, significant);
    QCOMPARE(edit.text(), text);
}

void TestButtonsLabels::nudge_data()
{
    QTest::addColumn<double>("step");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("direction");
    QTest::addColumn<QString>("shown");
    QTest::newRow("0.05 up") << 0.05 << "1.20" << 1 << "1.25";
    QTest::newRow("0.05 down") << 0.05 << "1.20" << -1 << "1.15";
    QTest::newRow("1 up") << 1.0 << "7" << 1 << "8";
    // The direction is a multiplier and not just a sign: 0.5 + 2 * 0.1 gives 0.7.
    QTest::newRow("0.1 twice") << 0.1 << "0.5" << 2 << "0.7";
    // The result may cross zero: 5 - 10 gives -5.
    QTest::newRow("10 down") << 10.0 << "5" << -1 << "-5";
    // A number too large for a double reads as infinity: shown as 0 is.
    QTest::newRow("overflowing text up") << 1.0 << "1" + QString(400, QLatin1Char('0')) << 1 << "0";
}

void TestButtonsLabels::nudge()
{
    QFETCH(double, step);
    QFETCH(QString, text);
    QFETCH(int, direction);
    QFETCH(QString, shown);
    LineEditNumber edit;
    edit.setNudgeStep(step);
    edit.setText(text);
    // The spies are created after setText, so they count only what the nudge causes.
    QSignalSpy returned(&edit, SIGNAL(returnPressed()));
    QSignalSpy saved(&edit, SIGNAL(numberSaved(double)));
    edit.nudge(direction);
    QCOMPARE(edit.text(), shown);
    QCOMPARE(edit.getSavedText(), shown);
    // A nudge reports like a press of Return, once per call, even when the direction is 2.
    QCOMPARE(returned.count(), 1);
    QCOMPARE(saved.count(), 1);
    QCOMPARE(saved.at(0).at(0).toDouble(), shown.toDouble());
    // A nudge starts the hold-off, during which values from outside do not replace the text.
    QVERIFY(edit.isFeedbackHoldOffActive());
}

void TestButtonsLabels::nudgeWithoutStepDoesNothing()
{
    LineEditNumber edit;
    // A step of 0 switches nudging off entirely: no new text, no signal and no hold-off.
    edit.setNudgeStep(0);
    edit.setText(QStringLiteral("1.20"));
    QSignalSpy returned(&edit, SIGNAL(returnPressed()));
    edit.nudge(1);
    QCOMPARE(edit.text(), QStringLiteral("1.20"));
    QCOMPARE(returned.count(), 0);
    QVERIFY(!edit.isFeedbackHoldOffActive());
}

void TestButtonsLabels::holdOffShowsNewestValueAfterwards()
{
    LineEditNumber edit;
    edit.setNudgeStep(0.05);
    edit.setFeedbackHoldOffMs(kShortHoldOffMs);
    edit.setText(QStringLiteral("1.20"));
    edit.nudge(1);
    // Both values arrive during the hold-off, so the text stays at 1.25. Only the newest is kept
    // for afterwards: the 3.0 is never shown, and "4,5" appears filtered as "4.5".
    edit.setNumber(3.0, 1);
    edit.setText(QStringLiteral("4,5"));
    QCOMPARE(edit.text(), QStringLiteral("1.25"));
    QTRY_COMPARE_WITH_TIMEOUT(edit.text(), QStringLiteral("4.5"), kWaitMs);
    QVERIFY(!edit.isFeedbackHoldOffActive());
    // Idle again: a value from outside shows at once.
    edit.setNumber(2.0, 2);
    // Two decimals, where two significant digits would give "2.0": without its third argument
    // setNumber uses the fixed-point format.
    QCOMPARE(edit.text(), QStringLiteral("2.00"));
}

// A hold-off in which no value arrived leaves the nudged text alone (it
// must not show an empty or an older text).
void TestButtonsLabels::holdOffWithoutOutsideValueKeepsNudgedText()
{
    LineEditNumber edit;
    edit.setNudgeStep(1);
    edit.setFeedbackHoldOffMs(kShortHoldOffMs);
    edit.setText(QStringLiteral("5"));
    edit.nudge(1);
    // Held back until the first hold-off ends, then replaces the nudged 6.
    edit.setText(QStringLiteral("9"));
    QTRY_COMPARE_WITH_TIMEOUT(edit.text(), QStringLiteral("9"), kWaitMs);
    // Nudges the 9 to 10 with nothing arriving from outside this time. The 9 shown after the first
    // hold-off must not be applied a second time.
    edit.nudge(1);
    // Waits for the end of the hold-off and not for the text, which is 10 already; polling the
    // text would pass before the hold-off has run out.
    QTRY_VERIFY_WITH_TIMEOUT(!edit.isFeedbackHoldOffActive(), kWaitMs);
    QCOMPARE(edit.text(), QStringLiteral("10"));
}

void TestButtonsLabels::arrowKeysReportAndNudge()
{
    LineEditNumber edit;
    edit.setNudgeStep(0.5);
    edit.setText(QStringLiteral("1.0"));
    QSignalSpy arrows(&edit, SIGNAL(arrowPressed(int)));
    edit.show();
    QVERIFY(QTest::qWaitForWindowExposed(&edit));
    // Up reports 1 and Down reports -1, and each key also nudges: 1.0 goes to 1.5, 1.0 and then
    // 0.5. The hold-off started by one key does not block the next, as it applies to values from
    // outside.
    QTest::keyClick(&edit, Qt::Key_Up);
    QTest::keyClick(&edit, Qt::Key_Down);
    QTest::keyClick(&edit, Qt::Key_Down);
    QCOMPARE(arrows.count(), 3);
    QCOMPARE(arrows.at(0).at(0).toInt(), 1);
    QCOMPARE(arrows.at(1).at(0).toInt(), -1);
    QCOMPARE(edit.text(), QStringLiteral("0.5"));
}

FLASH_TEST_GUI_MAIN(TestButtonsLabels)
#include "tst_buttonslabels.moc"
