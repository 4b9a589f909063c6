/*
 * Passes the parent to QObject, whose ownership then deletes the object.
 */
#include "ksloggerdata.h"

KSLoggerData::KSLoggerData(QObject *parent)
    : QObject(parent)
{
}
