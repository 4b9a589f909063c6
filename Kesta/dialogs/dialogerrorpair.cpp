/*
 * Builds the widgets the port dialogs have in common: the hidden error message and the OK and
 * Cancel box. The caller places them in its own layout and later calls show() when a request is
 * refused.
 */
#include "dialogerrorpair.h"

#include "kestaresources.h"

#include <QDialogButtonBox>
#include <QIcon>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>

namespace {

const char kErrorIconImage[] = ":/DialogPortConfig/Images/WarningRed_32.png";
const char kOkIconImage[] = ":/DialogPortConfig/Images/Check_16.png";
const char kCancelIconImage[] = ":/DialogPortConfig/Images/Close_16.png";
const char kErrorStyleSheet[] = "color: rgb(255, 0, 0);";

} // namespace

tDialogErrorPair tDialogErrorPair::create(QWidget *parent)
{
    kestaInitResources();
    tDialogErrorPair pair;
    pair.icon = new QLabel(parent);
    pair.icon->setObjectName(QStringLiteral("ErrorIcon"));
    pair.icon->setPixmap(QPixmap(QString::fromLatin1(kErrorIconImage)));
    pair.icon->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // An explicit hide() keeps the label hidden when its parent is shown later.
    pair.icon->hide();
    pair.text = new QLabel(parent);
    pair.text->setObjectName(QStringLiteral("ErrorString"));
    pair.text->setTextFormat(Qt::PlainText);
    pair.text->setWordWrap(true);
    pair.text->setStyleSheet(QString::fromLatin1(kErrorStyleSheet));
    pair.text->hide();
    // Copies of the pair point to the same two labels, which belong to the parent.
    return pair;
}

void tDialogErrorPair::show(const QString &message) const
{
    // Replaces an earlier message; both labels then stay visible.
    text->setText(message);
    icon->show();
    text->show();
}

QDialogButtonBox *createOkCancelBox(const QString &objectName, QWidget *parent)
{
    kestaInitResources();
    auto *box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, parent);
    box->setObjectName(objectName);
    // button() finds both buttons because the constructor above was asked for exactly these two.
    box->button(QDialogButtonBox::Ok)->setIcon(QIcon(QString::fromLatin1(kOkIconImage)));
    box->button(QDialogButtonBox::Cancel)->setIcon(QIcon(QString::fromLatin1(kCancelIconImage)));
    return box;
}
