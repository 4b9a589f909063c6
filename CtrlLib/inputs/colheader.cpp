/*
 * Keeps the fold state and the button's look in step. A click toggles the state and setShowState
 * sets it; both update the button before they emit sigShowStateChanged.
 */
#include "colheader.h"

#include "showhidebutton.h"

#include <QHBoxLayout>

ColHeader::ColHeader(QWidget *parent)
    : QWidget(parent),
      button(new ShowHideButton(this))
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->addWidget(button);
    layout->addStretch(1);
    button->setShowState(shown);

    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(button, SIGNAL(clicked()), this, SLOT(showHideClicked()));
    connect(this, SIGNAL(customContextMenuRequested(QPoint)), this,
            SLOT(onCustomContextMenuRequested(QPoint)));
}

void ColHeader::setShowState(bool newShown)
{
    // Setting the present state emits nothing, so an owner may call this from its own handler
    // without looping.
    if (newShown == shown)
        return;
    shown = newShown;
    button->setShowState(shown);
    emit sigShowStateChanged(shown);
}

void ColHeader::showHideClicked()
{
    shown = !shown;
    button->setShowState(shown);
    emit sigShowStateChanged(shown);
}

void ColHeader::onCustomContextMenuRequested(QPoint pos)
{
    // pos is in the header's coordinates; the sender goes along so that the receiver can map it.
    emit sigCustomContextMenuRequested(this, pos);
}
