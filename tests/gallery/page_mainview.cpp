// The main view: on its main page with tabs, on a control page with the
// back button, and with the warning sign shown.
#include "gallery.h"

#include "mainview.h"

#include <QLabel>
#include <QTabBar>
#include <QVBoxLayout>
#include <QVariant>

namespace {

// Shows three separate views that start from the same content. makeView gives each its headers,
// main page text and two control pages, and buildMainView then adds tabs, picks a page or raises
// the warning. Pages are added before one is selected by number.
QLabel *pageText(const QString &text)
{
    auto *label = new QLabel(text);
    label->setProperty("type", QStringLiteral("label"));
    label->setAlignment(Qt::AlignCenter);
    label->setMinimumHeight(80);
    return label;
}

MainView *makeView()
{
    auto *view = new MainView;
    view->setMinimumWidth(620);
    view->setTinyHeader(QStringLiteral("Module 0x12 on ttyUSB0"));
    view->setHeader(QStringLiteral("LASER"));
    // Constructing the layout on the main page installs it there, so the text added next becomes a
    // child of that page.
    auto *main = new QVBoxLayout(view->getMainPage());
    main->addWidget(pageText(QStringLiteral("main page")));
    view->addControlPage(pageText(QStringLiteral("control page: Laser settings")), QStringLiteral("Laser settings"));
    view->addControlPage(pageText(QStringLiteral("control page: Service")), QStringLiteral("Service"));
    return view;
}

QWidget *buildMainView()
{
    auto *withTabs = makeView();
    withTabs->getTabBar()->addTab(QStringLiteral("Overview"));
    withTabs->getTabBar()->addTab(QStringLiteral("Channels"));
    // The row captions treat 0 as the main page, so 0 is not the first page passed to
    // addControlPage.
    withTabs->setControlPage(0);

    auto *controlPage = makeView();
    controlPage->getTabBar()->addTab(QStringLiteral("Overview"));
    controlPage->setControlPage(1);

    auto *warning = makeView();
    // Replaces the "LASER" header from makeView with an empty one; the tiny header stays as set.
    warning->setHeader(QString());
    warning->showWarning(true);
    warning->setWarningTooltip(QStringLiteral("Interlock open"));

    return gallery::column(QStringLiteral("Main view"), {
        gallery::row(QStringLiteral("main page, tabs"), {withTabs}),
        gallery::row(QStringLiteral("control page"), {controlPage}),
        gallery::row(QStringLiteral("warning"), {warning}),
    });
}

} // namespace

GALLERY_PAGE("mainview", buildMainView)
