#pragma once
// ShowHideButton: the small fold button of a column header. It shows a
// downward arrow while its column is shown and a sideways arrow while the
// column is folded.

#include <QPushButton>

class ShowHideButton : public QPushButton
{
    Q_OBJECT

public:
    explicit ShowHideButton(QWidget *parent = nullptr);

    bool isShown() const { return shown; }
    QSize sizeHint() const override;

public slots:
    void setShowState(bool shown);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool shown = true;
};
