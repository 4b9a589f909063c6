// The library's style vocabulary on plain Qt widgets: label types, button
// colours and the flat check box, as the sheet maps them.
#include "gallery.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QVariant>

namespace {

QLabel *typedLabel(const char *type)
{
    auto *label = new QLabel(QString::fromLatin1(type));
    label->setProperty("type", QString::fromLatin1(type));
    return label;
}

QWidget *buildStyle()
{
    QList<QWidget *> labels;
    for (const char *type : {"title", "heading", "label", "text", "text-bold", "header"})
        labels.append(typedLabel(type));

    auto *checked = new QCheckBox(QStringLiteral("checked"));
    checked->setProperty("flat", true);
    checked->setChecked(true);
    auto *unchecked = new QCheckBox(QStringLiteral("unchecked"));
    unchecked->setProperty("flat", true);
    auto *disabled = new QCheckBox(QStringLiteral("disabled"));
    disabled->setProperty("flat", true);
    disabled->setEnabled(false);

    return gallery::column(QStringLiteral("Style vocabulary"), {
        gallery::row(QStringLiteral("label types"), labels),
        gallery::row(QStringLiteral("flat check boxes"), {checked, unchecked, disabled}),
    });
}

} // namespace

GALLERY_PAGE("style", buildStyle)
