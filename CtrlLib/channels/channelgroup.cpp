/*
 * Stacks the rows and addresses them by list position. The row at position i is captioned i + 1
 * and reports i, so a channel number received from a signal can be passed straight back to the
 * slots. Settings go down through row(), and row signals come up unchanged.
 */
#include "channelgroup.h"

#include "channel.h"

#include <QVBoxLayout>

namespace {

constexpr int kRowSpacingPx = 4;

} // namespace

ChannelGroup::ChannelGroup(int channelCount, QWidget *parent) : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(kRowSpacingPx);
    // A count of zero or less creates no rows, and every setting is then ignored.
    for (int i = 0; i < channelCount; ++i) {
        auto *channel = new Channel(i + 1, this);
        channels.append(channel);
        layout->addWidget(channel);
        // Signals are chained to signals of the same signature, so no slot is needed in between.
        connect(channel, SIGNAL(enableChanged(int,bool)), this, SIGNAL(enableChanged(int,bool)));
        connect(channel, SIGNAL(setClicked(int,bool)), this, SIGNAL(setClicked(int,bool)));
        connect(channel, SIGNAL(channelChanged(int,double,int)), this, SIGNAL(channelChanged(int,double,int)));
    }
    // Keeps the rows together at the top when the group is taller than they are.
    layout->addStretch(1);
}

Channel *ChannelGroup::row(int channel) const
{
    // value() returns null for a position outside the list, such as -1 or the row count, which is
    // why the callers test the result.
    return channels.value(channel);
}

void ChannelGroup::setChannel(int channel, double channelWavelength, int channelPower)
{
    if (Channel *target = row(channel))
        target->setChannel(channelWavelength, channelPower);
}

void ChannelGroup::enableChannel(int channel, bool enable)
{
    if (Channel *target = row(channel))
        target->enableChannel(enable);
}

void ChannelGroup::setChannelChecked(int channel, bool checked)
{
    if (Channel *target = row(channel))
        target->setChannelChecked(checked);
}

void ChannelGroup::setChannelPower(int channel, int channelPower)
{
    if (Channel *target = row(channel))
        target->setChannelPower(channelPower);
}

void ChannelGroup::setChannelWavelength(int channel, double channelWavelength)
{
    if (Channel *target = row(channel))
        target->setChannelWavelength(channelWavelength);
}
