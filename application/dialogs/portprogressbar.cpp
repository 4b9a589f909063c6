#include "portprogressbar.h"

#include <QLocale>

PortProgressBar::PortProgressBar(QWidget *parent) : QProgressBar(parent)
{
}

const QString &PortProgressBar::namePlace()
{
    static const QString place = QStringLiteral("%1");
    return place;
}

void PortProgressBar::setPortFormat(const QString &format, const QString &name)
{
    const int at = format.indexOf(namePlace());
    if (at < 0) {
        formatBefore = format;
        portName.clear();
        formatAfter.clear();
    } else {
        formatBefore = format.left(at);
        portName = name;
        formatAfter = format.mid(at + namePlace().size());
    }
    setFormat(formatBefore + portName + formatAfter);
}

QString PortProgressBar::text() const
{
    // The bar's own text decides whether a text is shown at all (none
    // before the first step, for example); a format set without a port
    // name is the bar's own business.
    const QString own = QProgressBar::text();
    if (own.isEmpty() || format() != formatBefore + portName + formatAfter)
        return own;
    return fill(formatBefore) + portName + fill(formatAfter);
}

QString PortProgressBar::fill(const QString &part) const
{
    // As QProgressBar::text(): %m is the step count, %v the value and %p
    // the percentage, written without group separators.
    QLocale numbers = locale();
    numbers.setNumberOptions(numbers.numberOptions() | QLocale::OmitGroupSeparator);
    const qint64 totalSteps = qint64(maximum()) - minimum();
    const int percent = totalSteps == 0
                            ? 100
                            : int((qint64(value()) - minimum()) * 100.0 / totalSteps);
    QString result = part;
    result.replace(QLatin1String("%m"), numbers.toString(totalSteps));
    result.replace(QLatin1String("%v"), numbers.toString(value()));
    result.replace(QLatin1String("%p"), numbers.toString(percent));
    return result;
}
