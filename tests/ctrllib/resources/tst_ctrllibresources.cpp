// ctest-label: gui
// The widget library's resource set: every image under its name and size,
// the fonts, and the style sheet's mapping of the style vocabulary (label
// types, button colours, check-box indicators) onto polished widgets.
#include "flashtest.h"
#include "ctrllibresources.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QResource>
#include <QStyle>

#include <memory>

namespace {

// These paths can be read only after initTestCase() has registered the resources.
const QString kSheetPath = QStringLiteral(":/CtrlLib/css/stylesheet.qss");
const QString kImageDir = QStringLiteral(":/CtrlLib/images/images/");
const QString kFontDir = QStringLiteral(":/CtrlLib/fonts/fonts/");
// Checked from two sides: against the rows of the image table and against the files in the folder.
// When an image is added or removed, the table and this number must change together.
constexpr int kImageCount = 73;

const QSize kButtonSize(95, 55);

// Returns an empty string if the sheet cannot be opened. The failure then shows up in the tests
// that look for its rules.
QString loadSheet()
{
    QFile file(kSheetPath);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return QString();
    return QString::fromUtf8(file.readAll());
}

// The library's `Button` class is selected by its class name. To check the
// colour rules on a plain QPushButton, the sheet's `Button` selectors are
// renamed.
QString sheetForPlainButtons(QString sheet)
{
    // The first group takes the character before the name, and the look-ahead demands a selector
    // character after it. Names that merely contain the word, such as QPushButton, are left alone.
    // The multiline option lets ^ match at the start of each line.
    static const QRegularExpression buttonSelector(QStringLiteral("(^|[\\s,}])Button(?=[\\[:\\s,{])"),
                                                   QRegularExpression::MultilineOption);
    // The captured character is put back by \1. "Button:hover, Button{" becomes
    // "QPushButton:hover, QPushButton{".
    return sheet.replace(buttonSelector, QStringLiteral("\\1QPushButton"));
}

// Larger than the button, so there is room to park the pointer. A 95 x 55 button in the top left
// corner leaves the point (180, 90) free.
const QSize kHostSize(200, 100);
// A point of the host window outside the button.
const QPoint kAwayFromButton(180, 90);

// The face colour in the middle of a caption-less button, as painted.
QColor faceColour(QPushButton *button)
{
    // The middle is computed from the image and not from the button, so it also fits when the
    // screen's pixel ratio makes the image larger than the widget.
    const QImage image = button->grab().toImage();
    return image.pixelColor(image.width() / 2, image.height() / 2);
}

// The style sheet's hover state follows the real pointer, so the button's
// window is shown and the pointer moved over it.
bool showHost(QWidget *host)
{
    // Returns false if the window is not exposed in time. Callers must check this, because pointer
    // tests need a window that is really on screen.
    host->resize(kHostSize);
    host->show();
    return QTest::qWaitForWindowExposed(host);
}

void movePointerOver(QPushButton *button, bool over)
{
    QWidget *host = button->window();
    // The move is given in window coordinates while geometry() is relative to the parent, so the
    // button must be a direct child of the window.
    QTest::mouseMove(host, over ? button->geometry().center() : kAwayFromButton);
    // Enter and leave events have to be handled before the next grab, or the button would still be
    // painted in its old state.
    QApplication::processEvents();
}

} // namespace

class TestCtrlLibResources : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this once before all other tests, which rely on the registered resources.
    void initTestCase()
    {
        ctrlLibInitResources();
        // A second registration changes nothing.
        ctrlLibInitResources();
    }

    void imageExistsWithItsSize_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QSize>("size");

        // Groups images of one size so that the size is written once per group. The same size may
        // appear in several groups.
        struct Family {
            QSize size;
            QStringList names;
        };
        const QList<Family> families = {
            {QSize(25, 25), {"checkbox.png", "checkboxHover.png", "checkboxChecked.png", "checkboxCheckedHover.png"}},
            {QSize(18, 18), {"checkbox18.png", "checkboxHover18.png", "checkboxChecked18.png",
                             "checkboxCheckedHover18.png", "checkboxDisabled18.png", "checkboxCheckedDisabled18.png"}},
            {QSize(16, 16), {"radio.png", "radioHover.png", "radioChecked.png"}},
            {QSize(16, 16), {"downArrow.png", "downArrowHover.png", "downArrowDark.png", "downArrowRed.png",
                             "upArrow.png", "upArrowHover.png"}},
            {QSize(10, 10), {"downArrow10.png", "downArrow10Hover.png", "downArrow10Dark.png", "downArrow10Red.png"}},
            {QSize(29, 24), {"upArrowSmall1.png", "upArrowSmall1Hover.png", "dnArrowSmall1.png", "dnArrowSmall1Hover.png"}},
            {QSize(46, 38), {"upArrowBig1.png", "upArrowBig1Hover.png", "dnArrowBig1.png", "dnArrowBig1Hover.png"}},
            {QSize(34, 34), {"PlayNormal.png", "PlayHover.png", "PlayDisabled.png", "PauseNormal.png",
                             "PauseHover.png", "PauseDisabled.png", "StopNormal.png", "StopHover.png",
                             "StopDisabled.png", "ContinueNormal.png", "ContinueHover.png", "ContinueDisabled.png"}},
            {QSize(32, 32), {"SaveNormal.png", "SaveHover.png", "SaveDisabled.png", "SetNormal.png", "SetHover.png"}},
            {QSize(24, 24), {"EditNormal.png", "EditHover.png", "TrashNormal.png", "TrashHover.png"}},
            {QSize(18, 18), {"save18.png", "saveHover18.png", "saveDisabled18.png", "zoomreset18.png",
                             "zoomresetHover18.png", "zoomresetDisabled18.png"}},
            {QSize(16, 16), {"SliderPopupButton16.png", "SliderPopupButtonHover16.png"}},
            {QSize(22, 22), {"settings.png", "settingsHover.png", "warningGrey.png", "warningOrange.png"}},
            {QSize(25, 25), {"cross.png", "crossHover.png"}},
            {QSize(39, 18), {"sine.png", "sawPosRamp.png", "sawNegRamp.png", "triangleSignal.png"}},
            {QSize(200, 200), {"triangle.png"}},
            {QSize(157, 35), {"vltrLogo.png", "nonameLogo.png"}},
        };
        int rows = 0;
        for (const Family &family : families) {
            for (const QString &name : family.names) {
                QTest::newRow(qPrintable(name)) << name << family.size;
                ++rows;
            }
        }
        // Guards the table itself: a name lost or added by mistake changes the number of rows.
        QCOMPARE(rows, kImageCount);
    }

    void imageExistsWithItsSize()
    {
        QFETCH(QString, name);
        QFETCH(QSize, size);
        const QImage image(kImageDir + name);
        // A missing or unreadable image is reported with its path here, before the size check
        // could fail with a less helpful message.
        QVERIFY2(!image.isNull(), qPrintable(kImageDir + name));
        QCOMPARE(image.size(), size);
    }

    // Works together with the table: its 73 different names all load, so a folder with exactly 73
    // files holds no unlisted image.
    void imageFolderHoldsExactlyTheListedImages()
    {
        QCOMPARE(QDir(kImageDir).entryList(QDir::Files).size(), kImageCount);
    }

    void styleSheetIsStoredCompressed()
    {
        const QResource resource(kSheetPath);
        QVERIFY(resource.isValid());
        QCOMPARE(resource.compressionAlgorithm(), QResource::ZlibCompression);
        // Besides the algorithm flag, the stored data must really be smaller than the text it
        // unpacks to.
        QVERIFY(resource.uncompressedSize() > resource.size());
    }

    // The two display fonts share one licence file; the text font has its own.
    void fontLoadsFromTheResources_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("licenceFile");
        QTest::addColumn<QString>("licence");
        const QString dejavu = QStringLiteral("fonts-dejavu-core.copyright");
        const QString carlito = QStringLiteral("fonts-crosextra-carlito.copyright");
        QTest::newRow("maker display font") << QStringLiteral("Veltrano.ttf") << dejavu
                                            << QStringLiteral("License: bitstream-vera");
        QTest::newRow("product-line display font") << QStringLiteral("Sarvent.ttf") << dejavu
                                                   << QStringLiteral("License: bitstream-vera");
        QTest::newRow("text font") << QStringLiteral("calibri.ttf") << carlito
                                   << QStringLiteral("License: OFL-1.1");
    }

    // Every font loads, and its package's licence text lies beside it.
    void fontLoadsFromTheResources()
    {
        QFETCH(QString, file);
        QFETCH(QString, licenceFile);
        QFETCH(QString, licence);
        // Returns -1 if the font cannot be loaded.
        const int id = QFontDatabase::addApplicationFont(kFontDir + file);
        QVERIFY2(id >= 0, qPrintable(kFontDir + file));
        QVERIFY(!QFontDatabase::applicationFontFamilies(id).isEmpty());
        // Unregisters the font again, so that later tests do not run with fonts added here.
        QFontDatabase::removeApplicationFont(id);

        QFile text(kFontDir + licenceFile);
        QVERIFY2(text.open(QIODevice::ReadOnly | QIODevice::Text), qPrintable(text.fileName()));
        QVERIFY(QString::fromUtf8(text.readAll()).contains(licence));
    }

    // The sheet picks its rule by the label's "type" property. Sizes are pixel sizes, as
    // font().pixelSize() is what gets compared.
    void labelTypeGivesFontAndColour_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("family");
        QTest::addColumn<int>("pixelSize");
        QTest::addColumn<bool>("bold");
        QTest::addColumn<QColor>("colour");
        QTest::newRow("title") << "title" << "Arial Black" << 34 << false << QColor("#C5C6C6");
        QTest::newRow("heading-light") << "heading-light" << "Calibri" << 30 << false << QColor("#666666");
        QTest::newRow("label-limit-high") << "label-limit-high" << "Calibri" << 20 << false << QColor("#e55830");
        QTest::newRow("label-header") << "label-header" << "Calibri" << 20 << true << QColor("#444444");
        QTest::newRow("header") << "header" << "Arial Black" << 40 << true << QColor("#DDDDDD");
        QTest::newRow("totalpower-value") << "wavelengthchart-totalpower-value" << "Calibri Black" << 14 << true
                                          << QColor("#444444");
    }

    void labelTypeGivesFontAndColour()
    {
        QFETCH(QString, type);
        QFETCH(QString, family);
        QFETCH(int, pixelSize);
        QFETCH(bool, bold);
        QFETCH(QColor, colour);

        QWidget host;
        host.setStyleSheet(loadSheet());
        auto *label = new QLabel(QStringLiteral("Text"), &host);
        // The property has to be set before polishing. Property selectors are evaluated when the
        // widget is polished, and a later change would not restyle it by itself.
        label->setProperty("type", type);
        // The window is never shown, so the polishing that normally comes with showing has to be
        // requested.
        label->ensurePolished();

        // family() gives the name that was asked for, not the font found for it, so this holds
        // even where the font is not installed.
        QCOMPARE(label->font().family(), family);
        QCOMPARE(label->font().pixelSize(), pixelSize);
        QCOMPARE(label->font().bold(), bold);
        QCOMPARE(label->palette().color(QPalette::WindowText), colour);
    }

    void highlightedLabelHasRedBackground()
    {
        QWidget host;
        host.setStyleSheet(loadSheet());
        auto *label = new QLabel(&host);
        label->setProperty("type", "label-highlighted");
        label->resize(40, 20);
        const QImage image = label->grab().toImage();
        // A background has to be painted to be checked. The label has no text, so the middle of
        // its 40 x 20 area shows the plain background.
        QCOMPARE(image.pixelColor(20, 10), QColor("#87212E"));
    }

    void flatLineEditIsGreyWhenReadOnly()
    {
        QWidget host;
        host.setStyleSheet(loadSheet());
        auto *edit = new QLineEdit(&host);
        edit->setProperty("flat", "true");
        // Set before polishing, so that the colour is read for the read-only state.
        edit->setReadOnly(true);
        edit->ensurePolished();
        QCOMPARE(edit->palette().color(QPalette::Text), QColor("#999999"));
    }

    // The box is selected by "flat" in one row and by "type" in the others, so the property name
    // is a column too. The sizes match the two sets of check-box images, 25 and 18 pixels.
    void checkBoxIndicatorSize_data()
    {
        QTest::addColumn<QString>("property");
        QTest::addColumn<QString>("value");
        QTest::addColumn<int>("size");
        QTest::newRow("flat") << "flat" << "true" << 25;
        QTest::newRow("text") << "type" << "text" << 18;
        QTest::newRow("chart visibility") << "type" << "wavelengthchart-visibility-checkbox" << 18;
    }

    void checkBoxIndicatorSize()
    {
        QFETCH(QString, property);
        QFETCH(QString, value);
        QFETCH(int, size);

        QWidget host;
        host.setStyleSheet(loadSheet());
        auto *box = new QCheckBox(QStringLiteral("Check"), &host);
        box->setProperty(qPrintable(property), value);
        box->ensurePolished();
        // The box is passed along because the style needs the widget to find the sheet's rules for
        // it. Without it, the default size would come back.
        QCOMPARE(box->style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, box), size);
        QCOMPARE(box->style()->pixelMetric(QStyle::PM_IndicatorHeight, nullptr, box), size);
    }

    void radioButtonIndicatorIsSixteenPixels()
    {
        QWidget host;
        host.setStyleSheet(loadSheet());
        // No property is set: the rule applies to every radio button. The size is that of the
        // radio images.
        auto *radio = new QRadioButton(QStringLiteral("Choice"), &host);
        radio->ensurePolished();
        QCOMPARE(radio->style()->pixelMetric(QStyle::PM_ExclusiveIndicatorWidth, nullptr, radio), 16);
        QCOMPARE(radio->font().pixelSize(), 13);
    }

    // Each row gives the painted colour in four states. A red button, for example, turns from
    // #87212E to #ED6E00 under the pointer and to #F58B2E when pressed.
    void buttonColourInEachState_data()
    {
        QTest::addColumn<QString>("colour");
        QTest::addColumn<QColor>("face");
        QTest::addColumn<QColor>("hover");
        QTest::addColumn<QColor>("pressed");
        QTest::addColumn<QColor>("disabled");
        QTest::newRow("red") << "red" << QColor("#87212E") << QColor("#ED6E00") << QColor("#F58B2E")
                             << QColor("#895A60");
        QTest::newRow("green") << "green" << QColor("#ABC217") << QColor("#ED6E00") << QColor("#F58B2E")
                               << QColor("#DDDDDD");
        // The orange button keeps its face on hover and press.
        QTest::newRow("orange") << "orange" << QColor("#ED6E00") << QColor("#ED6E00") << QColor("#ED6E00")
                                << QColor("#DDDDDD");
    }

    void buttonColourInEachState()
    {
        QFETCH(QString, colour);
        QFETCH(QColor, face);
        QFETCH(QColor, hover);
        QFETCH(QColor, pressed);
        QFETCH(QColor, disabled);

        QWidget host;
        host.setStyleSheet(sheetForPlainButtons(loadSheet()));
        auto *button = new QPushButton(&host);
        button->setProperty("button-size", "normal");
        button->setProperty("button-color", colour);
        // The button is never checked, so this colour must not show. The red and green rows would
        // reveal it if it did.
        button->setProperty("button-checked-color", "orange");
        button->resize(kButtonSize);
        QVERIFY(showHost(&host));

        QCOMPARE(faceColour(button), face);

        movePointerOver(button, true);
        // Makes sure the pointer really arrived. Otherwise a wrong colour could be blamed on the
        // sheet.
        QVERIFY(button->underMouse());
        QCOMPARE(faceColour(button), hover);
        // The pointer has to leave before the next step, so that the pressed and disabled colours
        // are read without hover.
        movePointerOver(button, false);
        QVERIFY(!button->underMouse());

        // setDown() gives the pressed look without a mouse event, so the pointer can stay away
        // from the button.
        button->setDown(true);
        QCOMPARE(faceColour(button), pressed);
        button->setDown(false);

        // Comes last and with the button released, so that no other state mixes with the disabled
        // colour.
        button->setEnabled(false);
        QCOMPARE(faceColour(button), disabled);
    }

    void checkedButtonShowsItsCheckedColour()
    {
        QWidget host;
        host.setStyleSheet(sheetForPlainButtons(loadSheet()));
        auto *button = new QPushButton(&host);
        // Two different colours show which property wins: a checked button takes its face from
        // "button-checked-color", here the green face #ABC217.
        button->setProperty("button-color", "red");
        button->setProperty("button-checked-color", "green");
        // Needed first, because setChecked() has no effect on a button that is not checkable.
        button->setCheckable(true);
        button->setChecked(true);
        button->resize(kButtonSize);
        QVERIFY(showHost(&host));
        QCOMPARE(faceColour(button), QColor("#ABC217"));
        // Hover follows "button-color" alone.
        movePointerOver(button, true);
        // The red button's hover colour also appears while it is checked, so hover takes
        // precedence over the checked colour.
        QCOMPARE(faceColour(button), QColor("#ED6E00"));
    }

    // "button-size" chooses the font size and weight. Family and caption colour are the same in
    // all rows.
    void buttonSizeGivesFont_data()
    {
        QTest::addColumn<QString>("size");
        QTest::addColumn<int>("pixelSize");
        QTest::addColumn<bool>("bold");
        QTest::newRow("normal") << "normal" << 14 << false;
        QTest::newRow("longsmall") << "longsmall" << 12 << false;
        QTest::newRow("fat") << "fat" << 18 << true;
    }

    void buttonSizeGivesFont()
    {
        QFETCH(QString, size);
        QFETCH(int, pixelSize);
        QFETCH(bool, bold);

        QWidget host;
        host.setStyleSheet(sheetForPlainButtons(loadSheet()));
        auto *button = new QPushButton(QStringLiteral("OK"), &host);
        button->setProperty("button-size", size);
        button->ensurePolished();
        QCOMPARE(button->font().family(), QStringLiteral("Calibri"));
        QCOMPARE(button->font().pixelSize(), pixelSize);
        QCOMPARE(button->font().bold(), bold);
        QCOMPARE(button->palette().color(QPalette::ButtonText), QColor(Qt::white));
    }

    void closeButtonHasFixedSize()
    {
        QWidget host;
        host.setStyleSheet(loadSheet());
        auto *button = new QPushButton(&host);
        button->setProperty("style", "close");
        button->ensurePolished();
        // 26 pixels inside the 2-pixel border.
        QCOMPARE(button->minimumSize(), QSize(30, 30));
        // Minimum and maximum are equal, so a layout can neither stretch nor squeeze the button.
        QCOMPARE(button->maximumSize(), QSize(30, 30));
    }

    void sheetNamesOnlyImagesOfTheResourceSet()
    {
        const QString sheet = loadSheet();
        // The group captures what stands between the brackets:
        // url(:/CtrlLib/images/images/radio.png) gives the path alone. Quotes would be captured as
        // well and fail the prefix check, so the sheet must write its paths without them.
        static const QRegularExpression url(QStringLiteral("url\\(([^)]*)\\)"));
        int count = 0;
        auto it = url.globalMatch(sheet);
        while (it.hasNext()) {
            const QString path = it.next().captured(1);
            // Restricts the sheet to the library's own image folder, so that it does not depend on
            // files outside the resource set.
            QVERIFY2(path.startsWith(kImageDir), qPrintable(path));
            QVERIFY2(QFile::exists(path), qPrintable(path));
            ++count;
        }
        // With an empty sheet the loop would not run at all and the test would pass without having
        // checked anything.
        QVERIFY(count > 0);
    }
};

FLASH_TEST_GUI_MAIN(TestCtrlLibResources)
#include "tst_ctrllibresources.moc"
