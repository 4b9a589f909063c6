#pragma once
// A font configuration for a program run that makes the font library
// complain on the standard error while it loads, as it does for a user
// whose home cannot be written.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

namespace flashtest {

// Writes folder/fonts.conf: one font folder of folder's own, which has no
// cache yet, and one cache folder that cannot be made (beneath the regular
// file folder/afile); nothing is written to the system's cache. Returns the
// file's path, empty when it could not be written.
inline QString writeUncachedFontConfig(const QString &folder)
{
    const QString fonts = folder + QStringLiteral("/fonts");
    QDir().mkpath(fonts);
    QFile::copy(QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"),
                fonts + QStringLiteral("/DejaVuSans.ttf"));
    QFile blocker(folder + QStringLiteral("/afile"));
    if (!blocker.exists() && !blocker.open(QIODevice::WriteOnly))
        return QString();
    const QString config = folder + QStringLiteral("/fonts.conf");
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly))
        return QString();
    file.write("<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"urn:fontconfig:fonts.dtd\">\n"
               "<fontconfig>\n  <dir>" + fonts.toUtf8() + "</dir>\n  <cachedir>" + folder.toUtf8()
               + "/afile/cache</cachedir>\n</fontconfig>\n");
    return config;
}

} // namespace flashtest
