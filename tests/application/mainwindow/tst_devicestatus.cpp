// ctest-label: bus
// The device pane: the status model's column lists and header texts, the
// view's selection and header set-up, and the cells of real port and module
// rows once a simulated bus on 127.0.0.1 has been scanned.

#include "flashtest.h"

#include "corelibresources.h"
#include "devicehandler.h"
#include "devicestatus.h"
#include "devicestatusmodel.h"
#include "devicestreeview.h"
#include "kshandler.h"
#include "simportrig.h"

#include <QHeaderView>
#include <QItemSelectionModel>

using namespace windowtest;

namespace {

// Checks the device pane through its Qt view and model, first with no port at all and then with
// two simulated modules on one bus. The helpers fetch the tree view from the pane and the model
// from the view, and give null when there is none of the expected class. Both tests put a
// DeviceHandler over a KSHandler and hand it to the pane. The first can compare at once, while the
// second has to wait for rows that appear as the bus is scanned.
DevicesTreeView *viewOf(const DeviceStatus &pane)
{
    return pane.findChild<DevicesTreeView *>();
}

// A result that is not null also proves that the view exists, so a test that has verified the
// model may use viewOf(pane) directly.
DeviceStatusModel *modelOf(const DeviceStatus &pane)
{
    DevicesTreeView *view = viewOf(pane);
    return view ? qobject_cast<DeviceStatusModel *>(view->model()) : nullptr;
}

} // namespace

class TestDeviceStatus : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { coreLibInitResources(); }

    void columnsAndHeader()
    {
        // Each object is given the one before it; reverse destruction removes the pane first and
        // the KSHandler last.
        KSHandler handler;
        DeviceHandler coordinator(nullptr, &handler, nullptr, nullptr, true);
        DeviceStatus pane(&coordinator, QStringLiteral("firmwaredevicestatus"));

        DevicesTreeView *view = viewOf(pane);
        DeviceStatusModel *model = modelOf(pane);
        QVERIFY(view && model);
        QCOMPARE(model->getHandler(), coordinator.deviceHandlerData());
        QCOMPARE(model->mainColumnIds(), QList<int>());
        // Seventeen ids, against nineteen for a module row: a port row has no entry for positions
        // 17 and 18, which rowsOfAScannedBus relies on.
        QCOMPARE(model->controllerColumnIds(),
                 (QList<int>{2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}));
        // The index in this list is the column position and the value is the column id. Position 1
        // holds id 3, whose header is "Addr"; position 18 holds id 1, whose header is empty. A
        // column added or moved here needs the same change in the header list below.
        QCOMPARE(model->deviceColumnIds(), (QList<int>{0, 3, 5, 6, 7, 10, 20, 19, 24, 23, 26, 27,
                                                        28, 36, 37, 38, 39, 35, 1}));
        QCOMPARE(model->columnCount(), 19);

        QStringList headers;
        for (int position = 0; position < model->columnCount(); ++position)
            headers << model->headerData(position, Qt::Horizontal, Qt::DisplayRole).toString();
        QCOMPARE(headers, (QStringList{"Interface", "Addr", "Type", "SysType", "Name", "Mode",
                                       "FW Available", "FW Version", "BL Available", "BL Version",
                                       "Module Serial", "PCB Serial", "PCB Ver.", "Timeout",
                                       "Nack", "CRC", "COM", "Busy", ""}));

        // QAbstractItemView::setModel() installs a fresh selection model, so the model's own one
        // has to be set on the view after that call.
        QCOMPARE(view->selectionModel(), model->selectionModel());
        // Style sheet rules select the view by this property, as in
        // QTreeView[type="firmwaredevicestatus"].
        QCOMPARE(view->property("type").toString(), QStringLiteral("firmwaredevicestatus"));
        QHeaderView *header = view->header();
        QCOMPARE(header->property("type").toString(), QStringLiteral("firmwaredevicestatus"));
        QVERIFY(header->stretchLastSection());
        QVERIFY(!view->isSortingEnabled());
        QVERIFY(!header->sectionsMovable());
    }

    void rowsOfAScannedBus()
    {
        SimPortRig rig(1, 4);
        KSHandler *handler = rig.handler();
        QVERIFY(rig.addTcpPort(QStringLiteral("BusA"), {simModule(2), simModule(4)}));
        DeviceHandler coordinator(nullptr, handler, nullptr, nullptr, true);
        DeviceStatus pane(&coordinator, QStringLiteral("firmwaredevicestatus"));
        pane.resize(3000, 400); // wider than all columns together
        pane.show();
        DeviceStatusModel *model = modelOf(pane);
        QVERIFY(model);

        // Created before the ports are opened, so that the end of the scan cannot be missed.
        QSignalSpy completed(handler, &KSHandler::sigBusScanningCompleted);
        handler->ControllerOpenAll({QStringLiteral("BusA")}, true, false);
        QTRY_COMPARE_WITH_TIMEOUT(completed.size(), 1, kBusWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(model->rowCount(), 1, kBusWaitMs);
        // Taken only once the port's row exists. The module rows beneath it are waited for
        // separately, since the scan's signal alone does not prove that the model has them.
        const QModelIndex port = model->index(0, 0);
        QTRY_COMPARE_WITH_TIMEOUT(model->rowCount(port), 2, kBusWaitMs);

        // The port row: its name first, the spacer image at the next sixteen
        // positions, nothing at the last two.
        QCOMPARE(model->data(port, Qt::DisplayRole).toString(), QStringLiteral("BusA"));
        for (int position = 1; position <= 16; ++position) {
            const QModelIndex cell = model->index(0, position);
            QVERIFY2(model->data(cell, Qt::DisplayRole).toString().isEmpty(),
                     qPrintable(QString::number(position)));
            QVERIFY2(model->data(cell, Qt::DecorationRole).isValid(),
                     qPrintable(QString::number(position)));
        }
        // Past the seventeen port column ids, so not even the spacer image is given.
        for (int position = 17; position <= 18; ++position)
            QVERIFY(!model->data(model->index(0, position), Qt::DecorationRole).isValid());

        // Module rows: nothing at position 0, the address at position 1.
        QList<int> addresses;
        for (int row = 0; row < 2; ++row) {
            QVERIFY(!model->data(model->index(row, 0, port), Qt::DisplayRole).isValid());
            addresses << model->data(model->index(row, 1, port), Qt::DisplayRole).toInt();
        }
        // The rows must come in address order, as the list is compared without sorting.
        QCOMPARE(addresses, (QList<int>{2, 4}));

        // The last position, without header text, fills the view's width.
        QHeaderView *header = viewOf(pane)->header();
        // The left edge of section 18 plus its width must equal the viewport's width. This holds
        // only while the other columns leave room, hence the 3000 pixel pane; it is retried
        // because the layout settles in the event loop.
        QTRY_COMPARE(header->sectionViewportPosition(18) + header->sectionSize(18),
                     header->viewport()->width());
    }
};

FLASH_TEST_GUI_MAIN(TestDeviceStatus)
#include "tst_devicestatus.moc"
