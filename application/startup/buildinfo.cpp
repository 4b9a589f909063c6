#include "buildinfo.h"

#include <QCoreApplication>
#include <QDate>
#include <QLocale>
#include <QStringList>
#include <QTime>
#include <QVariant>

namespace BuildInfo {

QString buildDate()
{
    // __DATE__ is "Mmm dd yyyy", the day padded with a blank ("Mar  9 2024").
    const QStringList parts =
        QString::fromLatin1(__DATE__).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    static const QStringList kMonths = {
        QStringLiteral("Jan"), QStringLiteral("Feb"), QStringLiteral("Mar"), QStringLiteral("Apr"),
        QStringLiteral("May"), QStringLiteral("Jun"), QStringLiteral("Jul"), QStringLiteral("Aug"),
        QStringLiteral("Sep"), QStringLiteral("Oct"), QStringLiteral("Nov"), QStringLiteral("Dec")};
    if (parts.size() != 3)
        return QString();
    const QDate date(parts.at(2).toInt(), kMonths.indexOf(parts.at(0)) + 1, parts.at(1).toInt());
    return date.toString(QStringLiteral("yyyy-MM-dd"));
}

QString buildTime()
{
    // __TIME__ is "hh:mm:ss".
    return QString::fromLatin1(__TIME__).left(5);
}

void applyToApplication()
{
    QCoreApplication::setOrganizationName(QString::fromLatin1(kOrganisationName));
    QCoreApplication::setOrganizationDomain(QString::fromLatin1(kOrganisationDomain));
    QCoreApplication::setApplicationName(QString::fromLatin1(kApplicationName));
    QCoreApplication::setApplicationVersion(QString::fromLatin1(kApplicationVersion));
    if (QCoreApplication *app = QCoreApplication::instance()) {
        app->setProperty(kBuildDateProperty, QVariant(buildDate()));
        app->setProperty(kBuildTimeProperty, QVariant(buildTime()));
    }
}

} // namespace BuildInfo
