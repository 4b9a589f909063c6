#pragma once
// MainView: a page frame. A header bar carries the back button, the header
// and tiny header texts, the warning sign, the page selector and a close
// button; below it a tab bar (on the main page, when it has tabs) and the
// stack of pages. Page 0 is the main page; pages 1 and up are control
// pages, each with its entry in the selector.

#include <QPushButton>
#include <QString>
#include <QWidget>

class QLabel;

class QTabBar;
class Selector;
class stackWidget;

class MainView : public QWidget
{
    Q_OBJECT

public:
    explicit MainView(QWidget *parent = nullptr);

    // Appends a control page with its selector entry and gives its index.
    int addControlPage(QWidget *page, const QString &title);
    // Offers or withholds a page's selector entry; a withheld page cannot
    // be opened.
    void setControlPageShown(int index, bool shown);

    QWidget *getMainPage() const { return mainPage; }
    QTabBar *getTabBar() const { return tabBar; }
    stackWidget *getPages() const { return pages; }
    QWidget *getBackButton() const { return backButton; }
    QLabel *getHeader() const { return header; }
    QLabel *getTinyHeader() const { return tinyHeader; }
    QWidget *getWarning() const { return warning; }
    Selector *getSelector() const { return selector; }

signals:
    void closeClicked();
    void warningClicked();
    void controlPageChanged(int index);

public slots:
    void setTinyHeader(QString text);
    void setHeader(QString text);
    void setControlPage(int index);
    void closeSettings();
    void showWarning(bool show);
    void setWarningTooltip(QString text);

private slots:
    void onSelectorItemSelected(int index);

private:
    QTabBar *tabBar = nullptr;
    stackWidget *pages = nullptr;
    QWidget *mainPage = nullptr;
    QPushButton *backButton = nullptr;
    QLabel *header = nullptr;
    QLabel *tinyHeader = nullptr;
    QPushButton *warning = nullptr;
    Selector *selector = nullptr;
    QPushButton *closeButton = nullptr;
};
