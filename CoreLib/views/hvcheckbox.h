#pragma once
// HVCheckBox: a header with one check box, drawn with its text in the
// section at the column position. A click on that section while the header
// is enabled flips the check state and emits toggled. setChecked fits a
// row class's header apply signal: it changes the state without emitting.

#include <QHeaderView>
#include <QString>

class HVCheckBox : public QHeaderView
{
    Q_OBJECT

public:
    explicit HVCheckBox(Qt::Orientation orientation = Qt::Horizontal,
                        QWidget *parent = nullptr);

    bool isChecked() const { return checked; }
    int columnPosition() const { return colPos; }
    QString text() const { return checkText; }

signals:
    // The user flipped the check box.
    void toggled(bool checked);

public slots:
    // Ignored while the header is disabled or when the state is unchanged.
    void setChecked(bool checked);
    void setColumnPosition(int colpos);
    void setText(QString text);

protected:
    void paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    void repaintCheckSection();

    bool checked = false;
    int colPos = 0;
    QString checkText;
};
