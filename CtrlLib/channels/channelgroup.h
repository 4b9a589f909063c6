#pragma once
// ChannelGroup: a column of Channel rows, one per channel, that forwards
// settings to the row of a channel and relays the rows' signals. A channel
// outside the rows is ignored.

#include <QList>
#include <QWidget>

class Channel;

class ChannelGroup : public QWidget
{
    Q_OBJECT

public:
    explicit ChannelGroup(int channelCount, QWidget *parent = nullptr);

    QList<Channel *> getChannels() const { return channels; }

signals:
    void enableChanged(int channel, bool channelEnabled);
    void setClicked(int channel, bool ckecked);
    void channelChanged(int channel, double channelWavelength, int channelPower);

public slots:
    void setChannel(int channel, double channelWavelength, int channelPower);
    void enableChannel(int channel, bool enable);
    void setChannelChecked(int channel, bool checked);
    void setChannelPower(int channel, int channelPower);
    void setChannelWavelength(int channel, double channelWavelength);

private:
    Channel *row(int channel) const;

    QList<Channel *> channels;
};
