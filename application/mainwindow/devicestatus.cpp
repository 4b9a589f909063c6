#include "devicestatus.h"

#include "devicehandler.h"
#include "devicestatusmodel.h"
#include "devicestreeview.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QList>
#include <QVBoxLayout>
#include <QVariant>

namespace {

constexpr int kFormWidth = 412;
constexpr int kFormHeight = 319;
constexpr int kLayoutMargin = 2;

// Column id 0: no cell at this position; 1: the spacer column.
constexpr int kNoColumn = 0;
constexpr int kSpacerColumn = 1;
// Port rows: their name.
constexpr int kPortNameColumn = 2;
// Positions a port row fills with the spacer after its name.
constexpr int kPortSpacerPositions = 16;

// The column ids this pane sets on the status model, per row kind.
QList<int> mainColumnIds()
{
    return {};
}

QList<int> controllerColumnIds()
{
    QList<int> ids{kPortNameColumn};
    for (int i = 0; i < kPortSpacerPositions; ++i)
        ids << kSpacerColumn;
    return ids;
}

QList<int> deviceColumnIds()
{
    // Address, type, system type, name, mode, application choice and
    // version, bootloader choice and version, module serial, PCB serial,
    // PCB version, the time-out, NACK, CRC, COM and busy counters, and the
    // spacer that takes the rest of the width.
    return {kNoColumn, 3, 5, 6, 7, 10, 20, 19, 24, 23, 26, 27, 28, 36, 37, 38, 39, 35,
            kSpacerColumn};
}

} // namespace

DeviceStatus::DeviceStatus(DeviceHandler *deviceHandler, QString type, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("DeviceStatus"));
    resize(kFormWidth, kFormHeight);
    setWindowTitle(QStringLiteral("Form"));

    deviceHandlerData = deviceHandler ? deviceHandler->deviceHandlerData() : nullptr;

    auto *layout = new QVBoxLayout();
    layout->setContentsMargins(kLayoutMargin, kLayoutMargin, kLayoutMargin, kLayoutMargin);
    view = new DevicesTreeView(false, false, false, false, this);
    view->setProperty("type", type);
    layout->addWidget(view);
    setLayout(layout);

    model = new DeviceStatusModel(deviceHandlerData, this);
    model->setColumnIds(mainColumnIds(), controllerColumnIds(), deviceColumnIds());

    // setModel installs the model's header view and delegates; the view then
    // uses the model's own selection model.
    view->setModel(model);
    QItemSelectionModel *previousSelection = view->selectionModel();
    view->setSelectionModel(model->selectionModel());
    if (previousSelection && previousSelection != model->selectionModel())
        previousSelection->deleteLater();

    QHeaderView *header = view->header();
    header->setStretchLastSection(true);
    header->setProperty("type", type);
}

DeviceStatus::~DeviceStatus() = default;
