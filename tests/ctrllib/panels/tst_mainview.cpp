// ctest-label: gui
// The main view: which page may be opened (hidden and missing selector
// entries are refused), back button and tab bar per page, returning to the
// main page, the header texts and the warning sign.
#include "flashtest.h"

#include "dropdown.h"
#include "mainview.h"
#include "selector.h"
#include "stackwidget.h"

#include <QLabel>
#include <QSignalSpy>
#include <QTabBar>

namespace {

// A main view with three control pages; page 2's entry is withheld.
struct ViewFixture
{
    // The checks on visible pages work through this one window. The three pages are plain pointers
    // that the fixture itself never deletes.
    MainView view;
    QWidget *laser = new QWidget;
    QWidget *service = new QWidget;
    QWidget *about = new QWidget;

    // Pages get their index in the order they are added, after the main page at 0: laser is 1,
    // service is 2 and about is 3.
    ViewFixture()
    {
        view.addControlPage(laser, QStringLiteral("Laser"));
        view.addControlPage(service, QStringLiteral("Service"));
        view.addControlPage(about, QStringLiteral("About"));
        // The index counts the main page too, so 2 means the second control page added, service.
        view.setControlPageShown(2, false);
        // isVisible() is true only when all parents are shown as well, so without this call the
        // visibility checks on child widgets would fail.
        view.show();
    }
};

} // namespace

class TestMainView : public QObject
{
    Q_OBJECT

private slots:
    void startsOnMainPage();
    void setControlPage_data();
    void setControlPage();
    void tabBarShownOnlyWithTabs();
    void closeSettingsAnnouncesMainPage();
    void selectorChoiceOpensPage();
    void headersAndWarning();
};

void TestMainView::startsOnMainPage()
{
    ViewFixture fixture;
    QCOMPARE(fixture.view.getPages()->getCurrentIndex(), 0);
    QCOMPARE(fixture.view.getPages()->count(), 4);
    QVERIFY(fixture.view.getMainPage()->isVisible());
    QVERIFY(fixture.view.getBackButton()->isHidden());
    QVERIFY(fixture.view.getTabBar()->isHidden());
    QVERIFY(fixture.view.getWarning()->isHidden());
    QVERIFY(fixture.view.getHeader()->isHidden());
    // The withheld entry 2 keeps its place in the drop-down, so About is still found at 3 and
    // entry numbers stay equal to page numbers.
    QCOMPARE(fixture.view.getSelector()->getDropDown()->itemText(3), QStringLiteral("About"));
}

void TestMainView::setControlPage_data()
{
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("current");
    QTest::newRow("open 1") << 0 << 1 << 1;
    QTest::newRow("open 3") << 0 << 3 << 3;
    // Refused rows start on a page other than 0, so that staying put can be told apart from
    // falling back to the main page.
    QTest::newRow("hidden 2 refused") << 1 << 2 << 1;
    // With one main page and three control pages the valid indexes run from 0 to 3, which makes 4
    // the first one past the end.
    QTest::newRow("missing 4 refused") << 3 << 4 << 3;
    QTest::newRow("negative refused") << 1 << -1 << 1;
    QTest::newRow("back to 0") << 3 << 0 << 0;
}

void TestMainView::setControlPage()
{
    QFETCH(int, from);
    QFETCH(int, index);
    QFETCH(int, current);
    ViewFixture fixture;
    // The tab bar stays hidden while it has no tabs, even on page 0. One tab makes its visibility
    // depend on the page alone.
    fixture.view.getTabBar()->addTab(QStringLiteral("Overview"));
    fixture.view.setControlPage(from);
    // The spy is created after the move to the starting page, so it covers only the call under
    // test.
    QSignalSpy changed(&fixture.view, SIGNAL(controlPageChanged(int)));
    fixture.view.setControlPage(index);
    QCOMPARE(fixture.view.getPages()->getCurrentIndex(), current);
    QCOMPARE(fixture.view.getBackButton()->isVisible(), current != 0);
    QCOMPARE(fixture.view.getTabBar()->isVisible(), current == 0);
    // Calls from code stay silent whether they are accepted or refused. The signal comes from the
    // back button, closeSettings() and the selector.
    QCOMPARE(changed.count(), 0);
}

void TestMainView::tabBarShownOnlyWithTabs()
{
    ViewFixture fixture;
    fixture.view.setControlPage(0);
    QVERIFY(!fixture.view.getTabBar()->isVisible());
    fixture.view.getTabBar()->addTab(QStringLiteral("Overview"));
    fixture.view.setControlPage(1);
    QVERIFY(!fixture.view.getTabBar()->isVisible());
    // The tab was added while page 0 was current, but the bar is checked only after
    // setControlPage() has run again for that page.
    fixture.view.setControlPage(0);
    QVERIFY(fixture.view.getTabBar()->isVisible());
}

void TestMainView::closeSettingsAnnouncesMainPage()
{
    ViewFixture fixture;
    fixture.view.setControlPage(3);
    QSignalSpy changed(&fixture.view, SIGNAL(controlPageChanged(int)));
    // The getter returns a more general type, so the cast yields null if the widget is not a
    // button. It is checked before the click.
    auto *back = qobject_cast<QAbstractButton *>(fixture.view.getBackButton());
    QVERIFY(back);
    back->click();
    QCOMPARE(fixture.view.getPages()->getCurrentIndex(), 0);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.at(0).at(0).toInt(), 0);
    // The view is already on page 0 here, and the signal is still sent a second time.
    fixture.view.closeSettings();
    QCOMPARE(changed.count(), 2);
}

void TestMainView::selectorChoiceOpensPage()
{
    ViewFixture fixture;
    QSignalSpy changed(&fixture.view, SIGNAL(controlPageChanged(int)));
    DropDown *entries = fixture.view.getSelector()->getDropDown();
    // Emitting the drop-down's own signal takes the same path as a choice in the list, without
    // opening the popup.
    emit entries->itemSelected(2);  // withheld
    QCOMPARE(fixture.view.getPages()->getCurrentIndex(), 0);
    emit entries->itemSelected(1);
    QCOMPARE(fixture.view.getPages()->getCurrentIndex(), 1);
    QVERIFY(fixture.laser->isVisible());
    // One signal after two choices shows that the refused entry 2 was not announced.
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.at(0).at(0).toInt(), 1);
}

void TestMainView::headersAndWarning()
{
    ViewFixture fixture;
    QSignalSpy warningClicked(&fixture.view, SIGNAL(warningClicked()));
    fixture.view.setHeader(QStringLiteral("Laser"));
    fixture.view.setTinyHeader(QStringLiteral("Module 3"));
    QVERIFY(fixture.view.getHeader()->isVisible());
    QCOMPARE(fixture.view.getHeader()->text(), QStringLiteral("Laser"));
    QCOMPARE(fixture.view.getTinyHeader()->text(), QStringLiteral("Module 3"));
    // An empty text hides the label instead of leaving a blank one in the layout.
    fixture.view.setHeader(QString());
    QVERIFY(fixture.view.getHeader()->isHidden());

    fixture.view.showWarning(true);
    fixture.view.setWarningTooltip(QStringLiteral("Interlock open"));
    QVERIFY(fixture.view.getWarning()->isVisible());
    QCOMPARE(fixture.view.getWarning()->toolTip(), QStringLiteral("Interlock open"));
    qobject_cast<QAbstractButton *>(fixture.view.getWarning())->click();
    QCOMPARE(warningClicked.count(), 1);
    fixture.view.showWarning(false);
    QVERIFY(fixture.view.getWarning()->isHidden());
}

FLASH_TEST_GUI_MAIN(TestMainView)
#include "tst_mainview.moc"
