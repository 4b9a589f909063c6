// The item list in both layout modes, with a current and a checked item.
#include "gallery.h"

#include "scrollareang.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVariant>

namespace {

// Fills two item lists with the same eight entries, one for each layout mode shown, so that the
// pictures differ by the mode alone. textItem makes an entry, filledList appends the entries and
// then marks two of them, and buildLists sets the lists side by side.
ScrollAreaNGItem *textItem(const QString &text)
{
    auto *item = new ScrollAreaNGItem;
    auto *layout = new QHBoxLayout(item);
    layout->setContentsMargins(12, 6, 6, 6);
    auto *label = new QLabel(text);
    label->setProperty("type", QStringLiteral("text"));
    // The layout belongs to the item, so adding the label also makes the item its parent.
    layout->addWidget(label);
    return item;
}

QWidget *filledList(int layoutMode)
{
    auto *area = new ScrollAreaNG(nullptr, layoutMode);
    area->setFixedSize(240, 200);
    QList<ScrollAreaNGItem *> items;
    for (int i = 0; i < 8; ++i)
        items << textItem(QStringLiteral("Entry %1").arg(i + 1));
    area->listItemAppend(items);
    // The current entry is given by position and the checked one by pointer. Texts count from 1,
    // so index 1 is "Entry 2" and items.at(3) is "Entry 4".
    area->listItemSetCurrentIndex(1);
    area->listItemSetChecked(items.at(3));
    return area;
}

QWidget *buildLists()
{
    return gallery::column(QStringLiteral("Item list (current: Entry 2, checked: Entry 4)"), {
        gallery::row(QStringLiteral("layout modes"), {
            gallery::captioned(QStringLiteral("mode 2: own layout"), filledList(2)),
            gallery::captioned(QStringLiteral("mode 0: box layout"), filledList(0)),
        }),
    });
}

} // namespace

GALLERY_PAGE("lists", buildLists)
