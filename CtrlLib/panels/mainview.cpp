/*
 * Builds the header bar, tab bar and page stack, and switches between the pages. A page and its
 * selector entry share one index, and everything here relies on that. The back button and the
 * selector go through setControlPage and then emit controlPageChanged; calling setControlPage
 * directly switches the page without that signal, so a program can follow an outside change
 * without echoing it.
 */
#include "mainview.h"

#include "button.h"
#include "dropdown.h"
#include "selector.h"
#include "stackwidget.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QTabBar>
#include <QVBoxLayout>
#include <QVariant>

namespace {

constexpr int kBackButtonSizeCode = 3;   // 65 x 30, "small"
constexpr int kBackButtonColorCode = 2;  // dark grey
constexpr int kWarningSizePx = 22;

} // namespace

MainView::MainView(QWidget *parent) : QWidget(parent)
{
    auto *headerBar = new QWidget(this);
    headerBar->setProperty("widget-color", QStringLiteral("red"));
    // Has Qt paint the style sheet's background on this plain QWidget.
    headerBar->setAttribute(Qt::WA_StyledBackground, true);

    auto *back = new Button(tr("Back"), headerBar);
    back->setSize(kBackButtonSizeCode);
    back->setColor(kBackButtonColorCode);
    // The member is a plain QPushButton, so size and colour are set through the local Button
    // pointer.
    backButton = back;
    header = new QLabel(headerBar);
    header->setProperty("type", QStringLiteral("header"));
    tinyHeader = new QLabel(headerBar);
    tinyHeader->setProperty("type", QStringLiteral("tiny-header"));
    warning = new QPushButton(headerBar);
    warning->setProperty("style", QStringLiteral("warning"));
    warning->setFixedSize(kWarningSizePx, kWarningSizePx);
    selector = new Selector(QString(), headerBar);
    selector->setProperty("type", QStringLiteral("settings"));
    selector->setToolTip(tr("Settings"));
    closeButton = new QPushButton(headerBar);
    closeButton->setProperty("style", QStringLiteral("close"));

    auto *texts = new QVBoxLayout;
    texts->setSpacing(0);
    texts->addWidget(tinyHeader);
    texts->addWidget(header);
    auto *bar = new QHBoxLayout(headerBar);
    bar->addWidget(backButton);
    bar->addLayout(texts);
    bar->addStretch(1);
    bar->addWidget(warning);
    bar->addWidget(selector);
    bar->addWidget(closeButton);

    tabBar = new QTabBar(this);
    tabBar->setProperty("type", QStringLiteral("mainview-tabbar"));
    tabBar->setDrawBase(false);
    pages = new stackWidget(this);
    mainPage = new QWidget;
    pages->addWidget(mainPage);
    // The main page is reached through the back button, not the selector.
    selector->getDropDown()->addItem(tr("Main"));
    // The entry is hidden rather than left out, because it holds index 0 and so lets page 1 match
    // entry 1.
    selector->getDropDown()->setItemShown(0, false);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(headerBar);
    layout->addWidget(tabBar);
    layout->addWidget(pages, 1);

    connect(back, SIGNAL(clicked(bool)), this, SLOT(closeSettings()));
    connect(closeButton, SIGNAL(clicked(bool)), this, SIGNAL(closeClicked()));
    connect(warning, SIGNAL(clicked(bool)), this, SIGNAL(warningClicked()));
    connect(selector, SIGNAL(itemSelected(int)), this, SLOT(onSelectorItemSelected(int)));

    // Sets the starting look: no header text, no warning, and the main page without back button.
    // The tab bar is hidden too, as it has no tabs yet.
    setHeader(QString());
    showWarning(false);
    setControlPage(0);
}

// Returns -1, adding no entry, when the stack refuses the page. Pages can also be put into the
// stack directly through getPages, so missing entries are filled with blank ones first. If page 1
// was added that way, the new page gets index 2, one blank entry is added for 1, and the title
// lands at 2.
int MainView::addControlPage(QWidget *page, const QString &title)
{
    const int index = pages->addWidget(page);
    if (index < 0)
        return -1;
    // Keep the selector's entries in step with the pages.
    while (selector->getDropDown()->count() < index)
        selector->getDropDown()->addItem(QString());
    selector->getDropDown()->addItem(title);
    return index;
}

void MainView::setControlPageShown(int index, bool shown)
{
    // Index 0 is left out, so the main page's entry stays hidden.
    if (index > 0)
        selector->getDropDown()->setItemShown(index, shown);
}

void MainView::setControlPage(int index)
{
    // Page 0 is exempt from the test because its entry is hidden on purpose; otherwise there would
    // be no way back to the main page.
    if (index != 0 && !selector->isItemShown(index))
        return;
    if (index >= 1) {
        backButton->setVisible(true);
        tabBar->setVisible(false);
    } else {
        backButton->setVisible(false);
        // The tabs are counted at this moment. After adding the first tab while the main page is
        // open, call setControlPage(0) to bring the bar up.
        tabBar->setVisible(tabBar->count() > 0);
    }
    pages->setCurrentIndex(index);
}

// Emits the signal even when the main page is already showing.
void MainView::closeSettings()
{
    setControlPage(0);
    emit controlPageChanged(0);
}

void MainView::onSelectorItemSelected(int index)
{
    // setControlPage makes the same test but does not report a refusal; without this one,
    // controlPageChanged would announce a page that was not opened.
    if (!selector->isItemShown(index))
        return;
    setControlPage(index);
    emit controlPageChanged(index);
}

void MainView::setHeader(QString text)
{
    // A hidden label takes no room in the layout, so an empty header leaves no gap.
    header->setVisible(!text.isEmpty());
    header->setText(text);
}

void MainView::setTinyHeader(QString text)
{
    tinyHeader->setText(text);
}

void MainView::setWarningTooltip(QString text)
{
    warning->setToolTip(text);
}

void MainView::showWarning(bool show)
{
    warning->setVisible(show);
}
