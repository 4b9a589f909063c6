// Buttons, labels and indicators: the library button in its colours, sizes,
// states and arrow styles; icon labels; lamps and lamp buttons; the
// segmented display; the line edits.
#include "gallery.h"

#include "button.h"
#include "display.h"
#include "iconlabel.h"
#include "indicator.h"
#include "indicatorbutton.h"
#include "lineedit.h"
#include "lineeditnumber.h"

#include <QPixmap>
#include <QVariant>

namespace {

// The colours are 0xAARRGGBB with full alpha, too large for a positive int, hence the unsigned
// literals and the explicit casts. The results are negative: kRed is -65536.
constexpr int kRed = int(0xFFFF0000u);
constexpr int kGrey = int(0xFF555555u);
constexpr int kOrange = int(0xFFF58B2Eu);
constexpr int kGreen = int(0xFF95D400u);

// Indexed by the code passed to setColor(), so the order must follow codes 0 to 4 and the loop in
// colourRow() must not run past the last name.
const char *const kColorNames[] = {"red", "grey", "dark-grey", "green", "orange"};

// Makes one fresh button per colour code and lets state put it into the condition the row is to
// show. The callback runs after the colour is set and while the button has no parent yet. It must
// not be empty, since calling an empty std::function throws; the row without a special state
// therefore passes a lambda that does nothing.
QList<QWidget *> colourRow(const std::function<void(Button *)> &state)
{
    QList<QWidget *> buttons;
    for (int code = 0; code < 5; ++code) {
        auto *button = new Button(QString::fromLatin1(kColorNames[code]));
        button->setColor(code);
        state(button);
        buttons << button;
    }
    return buttons;
}

// The widgets are created without parents and collected in lists that only carry pointers.
// captioned(), row() and column() add them to layouts, which makes the surrounding boxes their
// parents, so deleting the returned column frees the whole page. A widget created here but left
// out of the final column would leak.
QWidget *buildButtons()
{
    QList<QWidget *> sizes;
    // Both ends count, so codes 0 to 10 give eleven buttons, each showing its own code as text.
    for (int code = 0; code <= 10; ++code) {
        auto *button = new Button(QString::number(code));
        button->setSize(code);
        sizes << gallery::captioned(QStringLiteral("size %1").arg(code), button);
    }

    QList<QWidget *> arrows;
    for (const char *style : {"smalluparrow", "smalldnarrow", "biguparrow", "bigdnarrow"}) {
        auto *button = new Button(QString());
        // A style sheet that selects on a property evaluates it when the widget is polished, not
        // on every later change. Properties are therefore set while the widget is new and not yet
        // shown.
        button->setProperty("style", QString::fromLatin1(style));
        // The size code follows the prefix of the style name: "biguparrow" gets 8, "smalldnarrow"
        // gets 9.
        button->setSize(QByteArray(style).startsWith("big") ? 8 : 9);
        arrows << gallery::captioned(QString::fromLatin1(style), button);
    }
    auto *hoveredArrow = new Button(QString());
    hoveredArrow->setProperty("style", QStringLiteral("biguparrow"));
    hoveredArrow->setSize(8);
    // The filter that forceHover() installs stays for the life of the button and swallows leave
    // events, so hover needs a button of its own rather than one from the loop above.
    gallery::forceHover(hoveredArrow);
    arrows << gallery::captioned(QStringLiteral("biguparrow, hover"), hoveredArrow);

    // A pixmap that fails to load is null and raises no error. A wrong path would show only as
    // labels without icons, which the blank-page check in main() does not notice.
    const QPixmap icon(QStringLiteral(":/CtrlLib/images/images/settings.png"));
    QList<QWidget *> iconLabels;
    for (int position : {0, 1, 2}) {
        auto *label = new IconLabel(QStringLiteral("Entry %1").arg(position));
        label->setIcon(icon);
        label->setIconPosition(position);
        iconLabels << gallery::captioned(QStringLiteral("icon position %1").arg(position), label);
    }

    QList<QWidget *> lamps;
    // make_pair turns the names into const char pointers, so all four pairs have one type, as the
    // braced list needs for its type to be deduced.
    for (const auto &lamp : {std::make_pair("red", kRed), std::make_pair("grey", kGrey),
                             std::make_pair("orange", kOrange), std::make_pair("green", kGreen)}) {
        auto *indicator = new Indicator;
        indicator->setColor(lamp.second);
        lamps << gallery::captioned(QString::fromLatin1(lamp.first), indicator);
    }
    auto *blinking = new Indicator;
    blinking->setColor(kGrey);
    // The page is saved as a single picture after a few event loop passes, so only one phase of
    // the blinking can appear in it.
    blinking->setBlinking(true, 500, kOrange);
    lamps << gallery::captioned(QStringLiteral("blinking (lit)"), blinking);
    auto *disabledLamp = new Indicator;
    disabledLamp->setColor(kRed);
    disabledLamp->setEnabled(false);
    lamps << gallery::captioned(QStringLiteral("disabled"), disabledLamp);

    auto *lampOff = new IndicatorButton(QStringLiteral("Listen"));
    auto *lampOn = new IndicatorButton(QStringLiteral("Laser On"));
    lampOn->setState(true);
    auto *lampBlink = new IndicatorButton(QStringLiteral("Standby"));
    lampBlink->setBlinking(true, 500, kOrange);
    auto *lampHover = new IndicatorButton(QStringLiteral("Output"));
    // Hover is forced on the inner button, because the attribute, the filter and the events reach
    // only the very widget passed in.
    gallery::forceHover(lampHover->getButton());
    auto *lampDisabled = new IndicatorButton(QStringLiteral("Output"));
    lampDisabled->setState(true);
    // Switched on first and then disabled, so the picture shows the two states combined. Disabling
    // a widget also disables its children, the inner button included.
    lampDisabled->setEnabled(false);

    auto *display = new Display(4, 4, {QStringLiteral("_ ")});
    display->setText(QStringLiteral("1064_nm_12.5mW"));
    auto *clock = new Display(3, 2);
    clock->setText(QStringLiteral("123456"));

    auto *edit = new LineEdit;
    edit->setProperty("type", QStringLiteral("label"));
    edit->setText(QStringLiteral("Module 3"));
    auto *flat = new LineEdit;
    flat->setProperty("flat", true);
    flat->setProperty("type", QStringLiteral("text"));
    flat->setText(QStringLiteral("flat text"));
    // Set up like the flat edit above, so that apart from the text the two differ only in being
    // read-only.
    auto *readOnly = new LineEdit;
    readOnly->setProperty("flat", true);
    readOnly->setProperty("type", QStringLiteral("text"));
    readOnly->setReadOnly(true);
    readOnly->setText(QStringLiteral("read-only"));
    auto *number = new LineEditNumber;
    number->setProperty("type", QStringLiteral("label"));
    number->setProperty("background", QStringLiteral("dark"));
    number->setNumber(12.3456, 3, true);
    auto *disabledNumber = new LineEditNumber;
    disabledNumber->setProperty("type", QStringLiteral("label"));
    disabledNumber->setNumber(-0.5, 2);
    disabledNumber->setEnabled(false);

    // colourRow() is called anew for each of the four colour rows, since a widget can have only
    // one parent and cannot appear in two rows.
    return gallery::column(QStringLiteral("Buttons, labels and indicators"), {
        gallery::row(QStringLiteral("colours"), colourRow([](Button *) {})),
        gallery::row(QStringLiteral("hover"), colourRow([](Button *b) { gallery::forceHover(b); })),
        gallery::row(QStringLiteral("checked"), colourRow([](Button *b) {
            // Must come before setChecked(), which Qt ignores on a button that is not checkable.
            b->setCheckable(true);
            b->setChecked(true);
        })),
        gallery::row(QStringLiteral("disabled"), colourRow([](Button *b) { b->setEnabled(false); })),
        gallery::row(QStringLiteral("sizes"), sizes),
        gallery::row(QStringLiteral("arrow styles"), arrows),
        gallery::row(QStringLiteral("icon labels"), iconLabels),
        gallery::row(QStringLiteral("lamps"), lamps),
        gallery::row(QStringLiteral("lamp buttons"),
                     {gallery::captioned(QStringLiteral("off"), lampOff),
                      gallery::captioned(QStringLiteral("on"), lampOn),
                      gallery::captioned(QStringLiteral("blinking"), lampBlink),
                      gallery::captioned(QStringLiteral("hover"), lampHover),
                      gallery::captioned(QStringLiteral("disabled"), lampDisabled)}),
        gallery::row(QStringLiteral("displays"), {display, clock}),
        gallery::row(QStringLiteral("line edits"),
                     {gallery::captioned(QStringLiteral("label"), edit),
                      gallery::captioned(QStringLiteral("flat"), flat),
                      gallery::captioned(QStringLiteral("flat, read-only"), readOnly),
                      gallery::captioned(QStringLiteral("number, 3 digits"), number),
                      gallery::captioned(QStringLiteral("number, disabled"), disabledNumber)}),
    });
}

} // namespace

// Runs during static initialisation, before main(), and so only stores the function; widgets may
// be built only once the QApplication exists, when main() calls it. The name also becomes the file
// name, buttons.png, so a second page with the same name would overwrite the picture.
GALLERY_PAGE("buttons", buildButtons)
