/*
 * Picks a Qt platform through the environment before the application object exists, and afterwards
 * asks Qt which one is in use.
 */
#include "defaultplatform.h"

#include <QByteArray>
#include <QGuiApplication>
#include <QString>
#include <QtGlobal>

void selectDefaultPlatform()
{
#if defined(Q_OS_UNIX) && !defined(Q_OS_DARWIN)
    // A variable set to an empty string counts as unset.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY")
        && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("offscreen"));
#endif
}

bool platformShowsNothing()
{
    const QString platform = QGuiApplication::platformName();
    return platform == QLatin1String("offscreen") || platform == QLatin1String("minimal");
}
