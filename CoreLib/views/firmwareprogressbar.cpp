// FirmwareProgressBar: a progress bar sized to the widest text it shows.
#include "firmwareprogressbar.h"

#include <QFontMetrics>
#include <QLocale>
#include <QStyle>
#include <QStyleOptionProgressBar>

FirmwareProgressBar::FirmwareProgressBar(QWidget *parent) : QProgressBar(parent) {}

FirmwareProgressBar::~FirmwareProgressBar() = default;

QString FirmwareProgressBar::textAt(int value) const
{
    // As the bar fills in its format: the number of steps, the value and the
    // percentage done, in the bar's locale without group separators.
    QLocale numbers = locale();
    numbers.setNumberOptions(numbers.numberOptions() | QLocale::OmitGroupSeparator);
    const qint64 steps = qint64(maximum()) - minimum();
    const int percent =
        steps == 0 ? 100 : int((qint64(value) - minimum()) * 100.0 / double(steps));
    QString text = format();
    text.replace(QLatin1String("%m"), numbers.toString(steps));
    text.replace(QLatin1String("%v"), numbers.toString(value));
    text.replace(QLatin1String("%p"), numbers.toString(percent));
    return text;
}

QSize FirmwareProgressBar::sizeHint() const
{
    QSize hint = QProgressBar::sizeHint();
    if (!isTextVisible() || orientation() != Qt::Horizontal)
        return hint;
    // The numbers are widest at the ends of the range ("100%", or a value
    // of more digits), so the wider of those two texts is the widest the bar
    // shows. A space's width on either side keeps the first and last glyphs
    // clear of the bar's frame, as the drop-down's padding keeps its text.
    const QFontMetrics metrics = fontMetrics();
    const int textWidth = qMax(metrics.horizontalAdvance(textAt(minimum())),
                               metrics.horizontalAdvance(textAt(maximum())));
    const QSize contents(textWidth + 2 * metrics.horizontalAdvance(QLatin1Char(' ')),
                         metrics.height());
    QStyleOptionProgressBar option;
    initStyleOption(&option);
    const QSize framed = style()->sizeFromContents(QStyle::CT_ProgressBar, &option, contents, this);
    hint.setWidth(qMax(hint.width(), framed.width()));
    return hint;
}
