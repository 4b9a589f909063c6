#pragma once
// FirmwareProgressBar: the progress bar of a firmware choice editor, which
// reads "<percent>% - <version>" while a transfer runs. A plain progress bar
// asks for a fixed number of character widths, whatever its text; this one
// asks for the width of the widest text its format gives over its range,
// measured in its own font and framed by its own style (the style sheet's
// margins included), so that the text stays inside the bar at any font size
// and the column holding it is sized to it. The hint does not move with the
// value. setFormat is not virtual: whoever changes the format calls
// updateGeometry, so that the new hint reaches the layout.
#include <QProgressBar>

class FirmwareProgressBar : public QProgressBar
{
    Q_OBJECT

public:
    explicit FirmwareProgressBar(QWidget *parent = nullptr);
    ~FirmwareProgressBar() override;

    QSize sizeHint() const override;

    // The text the format gives at value, as the bar shows it.
    QString textAt(int value) const;
};
