/*
 * Puts the identity constants on the Qt application, names and version through static setters,
 * date and time as dynamic properties.
 */
#include "buildinfo.h"

#include <QCoreApplication>
#include <QVariant>

namespace BuildInfo {

QString buildDate()
{
    return QString::fromLatin1(kBuildDate);
}

QString buildTime()
{
    return QString::fromLatin1(kBuildTime);
}

void applyToApplication()
{
    QCoreApplication::setOrganizationName(QString::fromLatin1(kOrganisationName));
    QCoreApplication::setOrganizationDomain(QString::fromLatin1(kOrganisationDomain));
    QCoreApplication::setApplicationName(QString::fromLatin1(kApplicationName));
    QCoreApplication::setApplicationVersion(QString::fromLatin1(kApplicationVersion));
    // The setters above work without an application object, but properties need one: called before
    // it exists, this leaves both unset.
    if (QCoreApplication *app = QCoreApplication::instance()) {
        app->setProperty(kBuildDateProperty, QVariant(buildDate()));
        app->setProperty(kBuildTimeProperty, QVariant(buildTime()));
    }
}

} // namespace BuildInfo
