#include "resourceimage.h"

#include <QHash>
#include <QString>

QPixmap resourceImage(const char *path)
{
    // Keyed by the text, not the pointer: the same path may be spelled in
    // several translation units.
    static QHash<QString, QPixmap> images;
    const QString key = QString::fromLatin1(path);
    const auto it = images.constFind(key);
    if (it != images.constEnd())
        return it.value();
    const QPixmap image(key);
    // A path that gives nothing (its resource set not registered yet) is
    // not remembered, so a later call still finds the image.
    if (!image.isNull())
        images.insert(key, image);
    return image;
}
