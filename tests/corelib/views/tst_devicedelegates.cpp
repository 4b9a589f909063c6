// ctest-label: gui
// The device tree's delegates: which delegate each module column gets, which
// cells a module-column delegate calls its own (module rows of the two device
// proxies at a position of its column id only), the indicator painted over
// the default cell painting (shapes, colours, blink, disabled, a box filling
// the cell, a deleted indicator), the indicator pointer's meta-type and its
// conversion, blinking announcing the cell, and the log delegate's button
// texts. Rows are built without a bus.
#include "flashtest.h"

#include "availablefwdelegate.h"
#include "controllerdata.h"
#include "devicedata.h"
#include "devicehandlerdata.h"
#include "deviceselectormodel.h"
#include "devicestatusmodel.h"
#include "dhindicator.h"
#include "dhindicatordelegate.h"
#include "dhlogdelegate.h"
#include "dhtreemodel.h"

#include <QCoreApplication>
#include <QEvent>
#include <QImage>
#include <QPainter>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QStyleOptionViewItem>
#include <QTreeView>

#include <memory>

namespace {

// Qt::UserRole is 256, so this is role 261, the one under which these tests store the indicator
// pointer in a model cell.
constexpr int kIndicatorRole = Qt::UserRole + 5;
constexpr int kCellPx = 32; // painted cell: the 16-pixel box sits at 8..24
const QString kPort = QStringLiteral("COM3");
const QColor kBackground(Qt::white);
const QColor kColour(200, 0, 0);
const QColor kBlinkColour(0, 0, 200);
const QColor kDarkGrey(0x55, 0x55, 0x55);

// The module row's column ids by position: address, both firmware choices
// and one indicator column.
const QList<int> kDeviceIds{3, 20, 24, 104};
// Port rows have more positions than module rows, so a module row has a
// column beyond its list.
const QList<int> kControllerIds{4, 5, 6, 7, 8, 9};

// Objects released with deleteLater() are destroyed only when their DeferredDelete event is
// delivered, and no event loop runs inside a test function. The null receiver delivers those
// events for all objects of this thread.
void runDeferredDeletes()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// A new QImage has uninitialised pixels, so the fill is needed before any pixel can be compared
// with kBackground.
QImage blankCell()
{
    QImage image(kCellPx, kCellPx, QImage::Format_ARGB32);
    image.fill(kBackground);
    return image;
}

// The cell is enabled but neither selected nor focused. A test that needs another state changes
// its own copy.
QStyleOptionViewItem cellOption()
{
    QStyleOptionViewItem option;
    option.rect = QRect(0, 0, kCellPx, kCellPx);
    option.state = QStyle::State_Enabled;
    return option;
}

// Paints a plain-model cell holding value in role 261 through the delegate.
QImage paintCell(const QVariant &indicatorValue)
{
    QStandardItemModel model(1, 1);
    model.setData(model.index(0, 0), indicatorValue, kIndicatorRole);
    // The delegate has no view as parent, so the painting tested here has to work from the index
    // and its role value alone.
    DHIndicatorDelegate delegate(104, nullptr);
    QImage image = blankCell();
    QPainter painter(&image);
    delegate.paint(&painter, cellOption(), model.index(0, 0));
    // Painting ends before the image is handed out, so no active painter is left on the picture
    // the caller samples.
    painter.end();
    return image;
}

// Paints the indicator straight into the cell with a given box size.
QImage paintIndicator(const DHIndicator &indicator, int width, int height)
{
    QImage image = blankCell();
    QPainter painter(&image);
    // The cell comes first as x, y, width and height, then the box size. A 16-pixel box in this
    // 32-pixel cell starts at (32 - 16) / 2 = 8.
    indicator.paintIndicator(&painter, 0, 0, kCellPx, kCellPx, width, height);
    painter.end();
    return image;
}

// The colours are compared exactly, so sample points must stay clear of shape edges, where
// antialiasing could blend the shape with the background.
QColor pixel(const QImage &image, QPoint point)
{
    return image.pixelColor(point);
}

} // namespace

// Each test function runs between init() and cleanup() and so gets a new owner with one module
// below one port. Rows of a data table don't share indicator or row state either, because init()
// runs again for each of them.
class TestDeviceDelegates : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void moduleRowsHandOutDelegatesPerColumn_data();
    void moduleRowsHandOutDelegatesPerColumn();
    void isDelegateColumnOnlyForOwnModuleCells_data();
    void isDelegateColumnOnlyForOwnModuleCells();
    void installedDelegatesServeTheirPositions();
    void indicatorShapesPaintInACentredBox_data();
    void indicatorShapesPaintInACentredBox();
    void indicatorColourFollowsBlinkAndEnabledState_data();
    void indicatorColourFollowsBlinkAndEnabledState();
    void negativeBoxFillsTheWholeCell();
    void delegatePaintsDefaultCellThenIndicator_data();
    void delegatePaintsDefaultCellThenIndicator();
    void indicatorSizeHintIsAlwaysSixteen();
    void indicatorPointerConvertsToQObject();
    void toggleBlinkAnnouncesTheLivingRowOnly();
    void logDelegateTogglesSaveAndCancel();

private:
    std::unique_ptr<DeviceHandlerData> owner;
    // Borrowed from owner, not owned here. It dangles once owner is cleared or reset, so whoever
    // does that also sets it to null.
    DeviceData *module = nullptr;
};

void TestDeviceDelegates::initTestCase()
{
    // Registration runs once, before the first test, because later tests pass row and indicator
    // pointers through QVariant and check the registered type name.
    DeviceHandlerData::registerMetaTypes();
    DeviceData::registerMetaTypes();
    DHIndicator::registerMetaTypes();
}

void TestDeviceDelegates::init()
{
    owner = std::make_unique<DeviceHandlerData>(nullptr, nullptr, nullptr, nullptr);
    module = owner->addDeviceData(kPort, 5, 0x00A3);
    // A failed check in init() makes Qt Test skip the test function, so the tests can use module
    // without checking it again.
    QVERIFY(module);
}

void TestDeviceDelegates::cleanup()
{
    // The borrowed pointer goes first, then the rows, and last the deletions that destroying the
    // rows may have queued, so that none of them runs during the next test.
    module = nullptr;
    owner.reset();
    runDeferredDeletes();
}

// ---- Which delegate a column gets --------------------------------------------------

void TestDeviceDelegates::moduleRowsHandOutDelegatesPerColumn_data()
{
    QTest::addColumn<int>("columnId");
    QTest::addColumn<QString>("className"); // empty: no delegate
    QTest::addColumn<bool>("hasEditor");
    QTest::newRow("fw-available") << 20 << "AvailableFWDelegate" << true;
    QTest::newRow("bl-available") << 24 << "AvailableFWDelegate" << true;
    QTest::newRow("power") << 104 << "DHIndicatorDelegate" << false;
    QTest::newRow("status") << 105 << "DHIndicatorDelegate" << false;
    QTest::newRow("emission") << 115 << "DHIndicatorDelegate" << false;
    QTest::newRow("interlock") << 116 << "DHIndicatorDelegate" << false;
    QTest::newRow("fw-selected") << 21 << QString() << false;
    QTest::newRow("actual-power") << 108 << QString() << false;
    QTest::newRow("spacer") << 0 << QString() << false;
}

void TestDeviceDelegates::moduleRowsHandOutDelegatesPerColumn()
{
    QFETCH(int, columnId);
    QFETCH(QString, className);
    QFETCH(bool, hasEditor);

    QTreeView view;
    // The view becomes the delegate's parent and deletes it at the end of the function, so the
    // test must not delete it.
    QAbstractItemDelegate *delegate = DeviceData::createDelegate(&view, columnId);
    // Column ids without a delegate, such as 21, 108 and 0, are finished here; the checks below
    // need an object.
    if (className.isEmpty()) {
        QVERIFY(!delegate);
        return;
    }
    QVERIFY(delegate);
    // The meta-object reports the class of the actual object, although createDelegate() returns
    // only the base pointer.
    QCOMPARE(QString::fromLatin1(delegate->metaObject()->className()), className);
    QCOMPARE(delegate->parent(), static_cast<QObject *>(&view));
    auto *deviceDelegate = qobject_cast<DHStyledDeviceDelegate *>(delegate);
    QVERIFY(deviceDelegate);
    QCOMPARE(deviceDelegate->getColumnId(), columnId);
    QCOMPARE(deviceDelegate->hasEditor(), hasEditor);
}

// ---- Own cells ----------------------------------------------------------------------

void TestDeviceDelegates::isDelegateColumnOnlyForOwnModuleCells_data()
{
    QTest::addColumn<QString>("modelKind"); // status, selector, plain, none
    QTest::addColumn<bool>("moduleRow");    // else the port row
    QTest::addColumn<int>("column");
    QTest::addColumn<int>("delegateId");
    QTest::addColumn<bool>("expected");
    // A position is looked up in kDeviceIds: column 1 holds id 20, column 2 id 24 and column 3 id
    // 104. Column 5 is past the four module ids but still exists, because the port row has six, so
    // its index is valid and the answer has to be false.
    QTest::newRow("status-module-own-column") << "status" << true << 1 << 20 << true;
    QTest::newRow("selector-module-own-column") << "selector" << true << 2 << 24 << true;
    QTest::newRow("status-module-indicator") << "status" << true << 3 << 104 << true;
    QTest::newRow("other-column") << "status" << true << 2 << 20 << false;
    QTest::newRow("beyond-device-list") << "status" << true << 5 << 20 << false;
    QTest::newRow("port-row") << "status" << false << 1 << 20 << false;
    QTest::newRow("plain-model") << "plain" << true << 1 << 20 << false;
    QTest::newRow("no-view-parent") << "none" << true << 1 << 20 << false;
}

void TestDeviceDelegates::isDelegateColumnOnlyForOwnModuleCells()
{
    QFETCH(QString, modelKind);
    QFETCH(bool, moduleRow);
    QFETCH(int, column);
    QFETCH(int, delegateId);
    QFETCH(bool, expected);

    QTreeView view;
    std::unique_ptr<DHTreeProxyModel> proxy;
    if (modelKind == QLatin1String("selector"))
        proxy = std::make_unique<DeviceSelectorModel>(owner.get());
    else
        proxy = std::make_unique<DeviceStatusModel>(owner.get());
    proxy->setColumnIds({3}, kControllerIds, kDeviceIds);

    // In both trees the port row is the first top-level row here.
    const QModelIndex port = proxy->index(0, 0);
    // Confirms that the first row is the port and that Qt::UserRole yields the row object. Without
    // this, a false answer below could come from having picked the wrong row.
    QCOMPARE(proxy->data(port, Qt::UserRole).value<DHDataItem *>(),
             static_cast<DHDataItem *>(owner->getControllerDataList().first()));
    // The module is the port's first child, so its cell needs the port as parent index; the port's
    // own cell has none.
    const QModelIndex cell = moduleRow ? proxy->index(0, column, port) : proxy->index(0, column);
    QVERIFY(cell.isValid());

    QStandardItemModel plain(1, 6);
    if (modelKind == QLatin1String("plain")) {
        // The plain model gives the same module under the same role, so the model type is the only
        // thing left that can make the delegate refuse the cell.
        plain.setData(plain.index(0, column), QVariant::fromValue<DHDataItem *>(module),
                      Qt::UserRole);
        view.setModel(&plain);
    } else {
        view.setModel(proxy.get());
    }
    QObject *parent = modelKind == QLatin1String("none") ? nullptr : &view;
    // The delegate is a local object with a parent. Being declared after view, it is destroyed
    // first and leaves the view's child list before the view deletes its children.
    AvailableFWDelegate delegate(delegateId, parent);
    const QModelIndex asked = modelKind == QLatin1String("plain") ? plain.index(0, column) : cell;
    QCOMPARE(delegate.isDelegateColumn(asked), expected);
}

void TestDeviceDelegates::installedDelegatesServeTheirPositions()
{
    DeviceStatusModel proxy(owner.get());
    proxy.setColumnIds({3}, kControllerIds, kDeviceIds);
    QTreeView view;
    view.setModel(&proxy);
    proxy.treeModel()->installDelegates(&view);

    // Position 0 holds module column id 3, which has no delegate, so the view reports none for
    // that column.
    QVERIFY(!view.itemDelegateForColumn(0));
    auto *fw = qobject_cast<AvailableFWDelegate *>(view.itemDelegateForColumn(1));
    auto *bl = qobject_cast<AvailableFWDelegate *>(view.itemDelegateForColumn(2));
    auto *indicator = qobject_cast<DHIndicatorDelegate *>(view.itemDelegateForColumn(3));
    QVERIFY(fw && bl && indicator);
    QCOMPARE(fw->getColumnId(), 20);
    QCOMPARE(bl->getColumnId(), 24);
    QCOMPARE(indicator->getColumnId(), 104);
    const QModelIndex port = proxy.index(0, 0);
    // A view installs a delegate for a whole column, port rows included. The delegate therefore
    // has to tell the rows apart itself: column 1 is its own below the port, but not in the port
    // row.
    QVERIFY(fw->isDelegateColumn(proxy.index(0, 1, port)));
    QVERIFY(bl->isDelegateColumn(proxy.index(0, 2, port)));
    QVERIFY(!fw->isDelegateColumn(proxy.index(0, 1)));
}

// ---- Indicator painting ---------------------------------------------------------------

void TestDeviceDelegates::indicatorShapesPaintInACentredBox_data()
{
    QTest::addColumn<int>("shape");
    QTest::addColumn<QPoint>("inside");
    QTest::addColumn<QPoint>("outside");
    // The box spans 8..24 in both directions.
    QTest::newRow("circle") << 0 << QPoint(16, 16) << QPoint(9, 9);
    // The tip is at y = 8 and the base at y = 24, so the half width is (y - 8) / 2. At y = 20 it
    // is 6 and covers the centre; at y = 11 it is 1.5, which leaves x = 11 outside.
    QTest::newRow("triangle-up") << 1 << QPoint(16, 20) << QPoint(11, 11);
    QTest::newRow("triangle-up-base-at-bottom") << 1 << QPoint(10, 23) << QPoint(16, 5);
    QTest::newRow("triangle-down") << 2 << QPoint(16, 11) << QPoint(11, 20);
    QTest::newRow("triangle-down-base-at-top") << 2 << QPoint(10, 9) << QPoint(16, 27);
    // Shape 7 uses the sample points of shape 2, which pins the fallback: a number that is neither
    // circle nor up triangle is drawn pointing down.
    QTest::newRow("other-shape-points-down") << 7 << QPoint(16, 11) << QPoint(11, 20);
}

void TestDeviceDelegates::indicatorShapesPaintInACentredBox()
{
    QFETCH(int, shape);
    QFETCH(QPoint, inside);
    QFETCH(QPoint, outside);

    DHIndicator indicator;
    indicator.setColour(kColour);
    indicator.setShape(shape);
    const QImage image = paintIndicator(indicator, 16, 16);
    QCOMPARE(pixel(image, inside), kColour);
    QCOMPARE(pixel(image, outside), kBackground);
    // These two points lie outside the 8..24 box, so they must stay background for any shape.
    QCOMPARE(pixel(image, QPoint(1, 1)), kBackground);
    QCOMPARE(pixel(image, QPoint(30, 30)), kBackground);
}

void TestDeviceDelegates::indicatorColourFollowsBlinkAndEnabledState_data()
{
    QTest::addColumn<bool>("blinking");
    QTest::addColumn<int>("toggles");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<QColor>("expected");
    QTest::newRow("steady") << false << 0 << true << kColour;
    // The phase flips even when blinking is off, but it must not affect the colour then. The
    // disabled rows show that grey wins over both colours.
    QTest::newRow("steady-ignores-phase") << false << 1 << true << kColour;
    QTest::newRow("blinking-phase-off") << true << 0 << true << kColour;
    QTest::newRow("blinking-phase-on") << true << 1 << true << kBlinkColour;
    QTest::newRow("blinking-phase-back-off") << true << 2 << true << kColour;
    QTest::newRow("disabled") << false << 0 << false << kDarkGrey;
    QTest::newRow("disabled-in-blink-phase") << true << 1 << false << kDarkGrey;
}

void TestDeviceDelegates::indicatorColourFollowsBlinkAndEnabledState()
{
    QFETCH(bool, blinking);
    QFETCH(int, toggles);
    QFETCH(bool, enabled);
    QFETCH(QColor, expected);

    DHIndicator indicator;
    indicator.setColour(kColour);
    indicator.setBlinkColour(kBlinkColour);
    indicator.setBlinking(blinking);
    indicator.setEnabled(enabled);
    for (int i = 0; i < toggles; ++i)
        indicator.toggleBlink();
    // The colour is checked twice, once as the indicator reports it and once as the delegate
    // paints it from the model, so a difference between the two paths shows up.
    QCOMPARE(indicator.currentColour(), expected);
    QCOMPARE(pixel(paintCell(QVariant::fromValue(QPointer<DHIndicator>(&indicator))),
                   QPoint(16, 16)),
             expected);
}

void TestDeviceDelegates::negativeBoxFillsTheWholeCell()
{
    DHIndicator indicator;
    indicator.setColour(kColour);
    indicator.setShape(DHIndicator::ShapeDown);
    // The whole cell: the down triangle's top edge runs along the cell's top.
    for (const QSize &box : {QSize(-1, 16), QSize(16, -1)}) {
        const QImage image = paintIndicator(indicator, box.width(), box.height());
        QCOMPARE(pixel(image, QPoint(2, 1)), kColour);
        QCOMPARE(pixel(image, QPoint(29, 1)), kColour);
        QCOMPARE(pixel(image, QPoint(16, 29)), kColour);
        QCOMPARE(pixel(image, QPoint(2, 29)), kBackground);
    }
    // The 16-pixel box leaves the same corners untouched.
    const QImage boxed = paintIndicator(indicator, 16, 16);
    QCOMPARE(pixel(boxed, QPoint(2, 1)), kBackground);
    QCOMPARE(pixel(boxed, QPoint(16, 29)), kBackground);
}

void TestDeviceDelegates::delegatePaintsDefaultCellThenIndicator_data()
{
    QTest::addColumn<QString>("value"); // live, deleted, none, other
    QTest::addColumn<bool>("painted");
    QTest::newRow("live-indicator") << "live" << true;
    QTest::newRow("deleted-indicator") << "deleted" << false;
    QTest::newRow("no-indicator") << "none" << false;
    QTest::newRow("unrelated-value") << "other" << false;
}

void TestDeviceDelegates::delegatePaintsDefaultCellThenIndicator()
{
    QFETCH(QString, value);
    QFETCH(bool, painted);

    auto indicator = std::make_unique<DHIndicator>();
    indicator->setColour(kColour);
    QVariant cellValue;
    if (value == QLatin1String("live") || value == QLatin1String("deleted"))
        cellValue = QVariant::fromValue(QPointer<DHIndicator>(indicator.get()));
    else if (value == QLatin1String("other"))
        cellValue = QStringLiteral("text");
    // The indicator is deleted after the variant was filled, so the cell keeps a QPointer that has
    // become null. Resetting it earlier would store a null pointer from the start and miss this
    // case.
    if (value == QLatin1String("deleted"))
        indicator.reset();

    // A selected cell: the default painting fills it with the highlight first.
    QStandardItemModel model(1, 1);
    // For "none" the value is an invalid QVariant, as if the role had never been set.
    model.setData(model.index(0, 0), cellValue, kIndicatorRole);
    DHIndicatorDelegate delegate(104, nullptr);
    QStyleOptionViewItem option = cellOption();
    option.state |= QStyle::State_Selected;
    option.showDecorationSelected = true;
    // The expected highlight is read from the option's own palette, so the test doesn't depend on
    // a fixed theme colour.
    const QColor highlight = option.palette.color(QPalette::Active, QPalette::Highlight);
    QImage image = blankCell();
    QPainter painter(&image);
    painter.setPen(Qt::black);
    delegate.paint(&painter, option, model.index(0, 0));
    // The painter's state is restored afterwards.
    QCOMPARE(painter.pen().color(), QColor(Qt::black));
    QVERIFY(!painter.testRenderHint(QPainter::Antialiasing));
    painter.end();

    // The point (2, 2) is outside the indicator's box and shows whether the default painting ran.
    // The centre then shows whether an indicator was drawn over it.
    QCOMPARE(pixel(image, QPoint(2, 2)), highlight);
    QCOMPARE(pixel(image, QPoint(16, 16)), painted ? kColour : highlight);
}

void TestDeviceDelegates::indicatorSizeHintIsAlwaysSixteen()
{
    DHIndicator indicator;
    QStandardItemModel model(2, 1);
    model.setData(model.index(0, 0), QStringLiteral("a long text that is wider than sixteen"));
    model.setData(model.index(1, 0), QVariant::fromValue(QPointer<DHIndicator>(&indicator)),
                  kIndicatorRole);
    DHIndicatorDelegate delegate(104, nullptr);
    // The first row has long text and no indicator, the second an indicator and no text. Neither
    // may change the hint, so content never widens the column through this delegate.
    QCOMPARE(delegate.sizeHint(cellOption(), model.index(0, 0)), QSize(16, 16));
    QCOMPARE(delegate.sizeHint(cellOption(), model.index(1, 0)), QSize(16, 16));
}

void TestDeviceDelegates::indicatorPointerConvertsToQObject()
{
    QCOMPARE(QMetaType::typeName(qMetaTypeId<QPointer<DHIndicator>>()),
             "QPointer<DHIndicator>");
    auto indicator = std::make_unique<DHIndicator>();
    const QVariant live = QVariant::fromValue(QPointer<DHIndicator>(indicator.get()));
    QCOMPARE(live.value<QObject *>(), static_cast<QObject *>(indicator.get()));
    // The variant holds a QPointer, not the object, so deleting the indicator turns both
    // conversions below into null instead of a dangling pointer.
    indicator.reset();
    QCOMPARE(live.value<QObject *>(), static_cast<QObject *>(nullptr));
    QVERIFY(!live.value<QPointer<DHIndicator>>());
}

void TestDeviceDelegates::toggleBlinkAnnouncesTheLivingRowOnly()
{
    DHIndicator indicator(module, 115);
    QCOMPARE(indicator.getItem(), static_cast<DHDataItem *>(module));
    // The spy is attached before the first toggle, since it records only signals sent while it
    // exists.
    QSignalSpy spy(&indicator, &DHIndicator::sigExtColumnDataChanged);
    indicator.toggleBlink();
    QVERIFY(indicator.getBlinkPhase());
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).value<DHDataItem *>(), static_cast<DHDataItem *>(module));
    QCOMPARE(spy.at(0).at(1).toInt(), 115);

    // Clearing the owner and then running the queued deletions makes sure the row is really gone.
    // The indicator is expected to notice this by itself, as nobody tells it.
    owner->clear();
    runDeferredDeletes();
    module = nullptr;
    QVERIFY(!indicator.getItem());
    // The phase still flips, from on back to off, but the count stays at 1: without a row there is
    // no cell to announce.
    indicator.toggleBlink();
    QVERIFY(!indicator.getBlinkPhase());
    QCOMPARE(spy.count(), 1);
}

void TestDeviceDelegates::logDelegateTogglesSaveAndCancel()
{
    QPushButton button;
    // The button is declared first and so outlives the delegate that relabels it. The constructor
    // already sets the first text.
    DHLogDelegate delegate(&button);
    QCOMPARE(button.text(), QStringLiteral("Save log"));
    QVERIFY(!delegate.isSaving());
    // The slot is called directly, so the test covers the state change and the text without
    // relying on a click reaching it.
    delegate.slotSaveCancelClicked();
    QVERIFY(delegate.isSaving());
    QCOMPARE(button.text(), QStringLiteral("Cancel"));
    delegate.slotSaveCancelClicked();
    QVERIFY(!delegate.isSaving());
    QCOMPARE(button.text(), QStringLiteral("Save log"));

    // Without a button the saving state must still change, so it can't be derived from the
    // button's text.
    DHLogDelegate withoutButton;
    withoutButton.slotSaveCancelClicked(); // no button to relabel
    QVERIFY(withoutButton.isSaving());
}

// The Q_OBJECT class is defined in this source file, so the .moc include has to follow it to
// supply the meta-object code.
FLASH_TEST_GUI_MAIN(TestDeviceDelegates)
#include "tst_devicedelegates.moc"
