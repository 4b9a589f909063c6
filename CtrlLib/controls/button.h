#pragma once
// Button: the library's styled push button. Its look comes from the style
// sheet through three dynamic properties: "button-size" (set by setSize),
// "button-color" (set by setColor) and "button-checked-color" (the face of a
// checked button). Every click is reported with the button's caption.

#include <QPushButton>
#include <QString>

class Button : public QPushButton
{
    Q_OBJECT

public:
    explicit Button(const QString &caption, QWidget *parent = nullptr);

    // Colour codes: 1 grey, 2 dark grey, 3 green, 4 orange, 0 and every
    // other value red.
    void setColor(int colorCode);
    // Size codes 0 to 10 fix the button's size and its "button-size"; other
    // codes change nothing.
    void setSize(int sizeCode);

    int getColorCode() const { return colorCode; }
    int getCheckedColorCode() const { return checkedColorCode; }

    // The "button-color" value of a colour code.
    static QString colorName(int colorCode);

signals:
    void clicked(bool checked, QString text);

public slots:
    void emitClicked(bool checked);

private:
    int colorCode = 0;
    int checkedColorCode = 4;
};
