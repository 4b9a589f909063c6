#pragma once
// The look the classic scale sliders (ScaleSlider, RangedScaleSlider) share:
// their colours and the vertical layout of handle, groove, ticks and labels,
// their common set-up, and the clamp their ranged values go through.

#include <QColor>
#include <QFont>
#include <QWidget>

namespace sliderlook {

inline const QColor kGrooveColor(0xC6, 0xC6, 0xC6);
inline const QColor kDisabledColor(0xDD, 0xDD, 0xDD);
inline const QColor kHandleColor(0x87, 0x21, 0x2E);
inline const QColor kHoverColor(0xED, 0x6E, 0x00);
inline const QColor kTickColor(0x99, 0x99, 0x99);
inline const QColor kTextColor(0x66, 0x66, 0x66);

constexpr int kHandleTop = 2;
constexpr int kHandleHeight = 16;
constexpr int kGrooveHeight = 4;
constexpr int kTickTop = 21;
constexpr int kTickLength = 5;
constexpr int kTextTop = 28;
constexpr int kFixedHeight = 46;
constexpr int kMinimumWidth = 150;

// The slider's common set-up: hover tracking, its 12-pixel label font,
// the fixed height and the minimum width.
inline void setUpSlider(QWidget *slider)
{
    slider->setMouseTracking(true);
    QFont textFont(QStringLiteral("Calibri"));
    textFont.setPixelSize(12);
    slider->setFont(textFont);
    slider->setFixedHeight(kFixedHeight);
    slider->setMinimumWidth(kMinimumWidth);
    slider->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// value limited to [lower, upper]; upper wins where the two cross.
inline double clampTo(double value, double lower, double upper)
{
    if (value < lower)
        value = lower;
    if (value > upper)
        value = upper;
    return value;
}

} // namespace sliderlook
