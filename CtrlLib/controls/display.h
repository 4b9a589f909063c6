#pragma once
// Display: a segmented read-out. A text is cut into N fields of W
// characters each (after character substitutions) and each field is drawn
// in a cell of its own on the sheet's rounded display background.

#include <QString>
#include <QStringList>
#include <QWidget>

class Display : public QWidget
{
    Q_OBJECT

public:
    // substitutions: two-character strings; each replaces its first
    // character by its second before the text is cut into fields.
    explicit Display(int fieldCount = 4, int fieldWidth = 4,
                     const QStringList &substitutions = QStringList(), QWidget *parent = nullptr);

    int getFieldCount() const { return fieldCount; }
    int getFieldWidth() const { return fieldWidth; }
    QStringList getSubstitutions() const { return substitutions; }
    QStringList getFields() const { return fields; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

public slots:
    void setText(QString text);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int fieldCount;
    int fieldWidth;
    QStringList substitutions;
    QStringList fields;
};
