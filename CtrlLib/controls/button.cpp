/*
 * Gives a push button a fixed pixel size and keeps its look in dynamic properties that style sheet
 * rules can select on. The constructor applies the defaults; setSize and setColor replace them
 * later and re-polish the widget. A click goes from QPushButton's own signal through emitClicked
 * into the two-argument signal, which adds the caption.
 */
#include "button.h"

#include "stylerepolish.h"

#include <QVariant>

namespace {

constexpr int kDefaultWidthPx = 95;
constexpr int kDefaultHeightPx = 55;

struct SizeCode
{
    int width;
    int height;
    const char *name;
};

// Indexed by size code.
constexpr SizeCode kSizeCodes[] = {
    {95, 55, "normal"},    // 0
    {95, 55, "fat"},       // 1
    {55, 35, "small"},     // 2
    {65, 30, "small"},     // 3
    {30, 30, "fat"},       // 4
    {40, 40, "fat"},       // 5
    {32, 32, "fat"},       // 6
    {65, 40, "fat"},       // 7
    {46, 38, "fat"},       // 8
    {29, 24, "fat"},       // 9
    {85, 35, "longsmall"}, // 10
};

} // namespace

Button::Button(const QString &caption, QWidget *parent) : QPushButton(caption, parent)
{
    setMinimumWidth(kDefaultWidthPx);
    setMaximumWidth(kDefaultWidthPx);
    setMinimumHeight(kDefaultHeightPx);
    setMaximumHeight(kDefaultHeightPx);
    setProperty("button-size", QStringLiteral("normal"));
    colorCode = 0;
    setProperty("button-color", colorName(colorCode));
    update();
    checkedColorCode = 4;
    setProperty("button-checked-color", colorName(checkedColorCode));
    update();
    // The string form picks the inherited one-argument signal, whose name is hidden by the
    // two-argument clicked of this class.
    connect(this, SIGNAL(clicked(bool)), this, SLOT(emitClicked(bool)));
}

QString Button::colorName(int code)
{
    switch (code) {
    case 1:
        return QStringLiteral("grey");
    case 2:
        return QStringLiteral("dark-grey");
    case 3:
        return QStringLiteral("green");
    case 4:
        return QStringLiteral("orange");
    default:
        return QStringLiteral("red");
    }
}

void Button::setColor(int code)
{
    // The code is stored as given: 9 shows as red, yet getColorCode still returns 9.
    colorCode = code;
    setProperty("button-color", colorName(code));
    // The sheet selects on the property: re-polish so a change after the
    // first show takes effect.
    repolishWidget(this);
}

void Button::setSize(int sizeCode)
{
    // The bound follows the table's length, so a row added at its end is accepted without a change
    // here.
    if (sizeCode < 0 || sizeCode >= int(sizeof(kSizeCodes) / sizeof(kSizeCodes[0])))
        return;
    const SizeCode &size = kSizeCodes[sizeCode];
    setMinimumWidth(size.width);
    setMaximumWidth(size.width);
    setMinimumHeight(size.height);
    setMaximumHeight(size.height);
    // Codes 2 and 3 share a name but not a size, so the name alone cannot fix the pixels.
    setProperty("button-size", QString::fromLatin1(size.name));
    repolishWidget(this);
}

void Button::emitClicked(bool checked)
{
    emit clicked(checked, text());
}
