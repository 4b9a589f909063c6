#pragma once
// ColHeader: a column header with a ShowHideButton that folds and unfolds
// its column. The owner follows sigShowStateChanged; a right click on the
// header is passed on with the header itself.

#include <QPoint>
#include <QWidget>

class ShowHideButton;

class ColHeader : public QWidget
{
    Q_OBJECT

public:
    explicit ColHeader(QWidget *parent = nullptr);

    bool isShown() const { return shown; }
    ShowHideButton *getButton() const { return button; }

signals:
    void sigShowStateChanged(bool shown);
    void sigCustomContextMenuRequested(QWidget *widget, QPoint pos);

public slots:
    void setShowState(bool shown);

private slots:
    void showHideClicked();
    void onCustomContextMenuRequested(QPoint pos);

private:
    bool shown = true;
    ShowHideButton *button = nullptr;
};
