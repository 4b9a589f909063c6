#pragma once
// IconLabel: an entry of the library's lists, made of a text label and an
// icon label side by side. The icon goes before the text (position 1),
// after it (position 2) or is left out (any other position). The "shown"
// flag says whether a list offers the entry.

#include <QLabel>
#include <QPixmap>
#include <QString>

class IconLabel : public QLabel
{
    Q_OBJECT

public:
    explicit IconLabel(const QString &text, QWidget *parent = nullptr);

    void setIconPosition(int position);
    int getIconPosition() const { return iconPosition; }

    // Act on the text part (they hide QLabel's own text).
    void setText(const QString &text);
    QString text() const;

    // The icon shown by the icon part; a null pixmap empties it.
    void setIcon(const QPixmap &icon);

    bool isShown() const { return shown; }
    void setShown(bool show) { shown = show; }

    QLabel *getTextLabel() const { return textLabel; }
    QLabel *getIconLabel() const { return iconLabel; }

    QSize sizeHint() const override;

protected:
    // Hover is handed to the text part as its "hovered" property, so the
    // sheet can colour the text of a hovered entry.
    bool event(QEvent *event) override;

private:
    void setTextHovered(bool hovered);

    void buildLayout();

    QLabel *textLabel = nullptr;
    QLabel *iconLabel = nullptr;
    bool shown = true;
    int iconPosition = 0;
};
