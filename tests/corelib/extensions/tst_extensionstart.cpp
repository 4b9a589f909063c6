// ctest-label: bus
// The start of devices and extensions after a scan: the wait loops (early
// ends when everything is started or ready, time-outs with short fakes, a
// destroyed extension skipped), the progress window, and the coordinator's
// sequence over a simulated bus with a framework window and a collection of
// in-process extensions: where each type is placed, the progress step at
// which it starts, waits that end as soon as everything is ready, the log
// lines (also for a port name holding placeholders), and the device wait that fails on a module that never reaches
// normal mode; main-window extensions that are gone before the coordinator
// are not deleted again.
#include "applog.h"
#include "controllerdata.h"
#include "devicedata.h"
#include "devicehandler.h"
#include "devicehandlerdata.h"
#include "dhextension.h"
#include "dialogextstart.h"
#include "extensionscollection.h"
#include "extensionwaitreadyloop.h"
#include "extensionwaitstartedloop.h"
#include "extensionwaitstoppedloop.h"
#include "firmwarehandler.h"
#include "flashtest.h"
#include "kscontroller.h"
#include "ksdevice.h"
#include "kshandler.h"
#include "maindata.h"
#include "simbus.h"
#include "simbusfixture.h"
#include "simserver.h"
#include "uploadhandler.h"
#include "vltrmainwindow.h"

#include <QElapsedTimer>
#include <QGridLayout>
#include <QLabel>
#include <QProgressBar>
#include <QTextDocument>

#include <algorithm>
#include <memory>

using namespace bustest;

namespace {

constexpr int kShortTimeoutMs = 200;    // the wait loops' time-out in the loop tests
constexpr int kEarlyEndMs = 2000;       // an early end comes well before any time-out
constexpr int kReadyDelayMs = 30;       // how long a fake extension takes to become ready
constexpr int kSequenceWaitMs = 30000;  // scan, discovery and the whole start sequence
constexpr int kDevicesTimeoutMs = 5000; // the coordinator's wait for the modules
const QString kPort = QStringLiteral("ExtBus");

// An in-process extension: it reports its descriptor, becomes ready a
// moment after it started (unless told never to), and notes the progress
// window's step at its start.
class FakeExtension : public DHExtension
{
    Q_OBJECT

public:
    explicit FakeExtension(const tExtensionDetails &details, int readyDelayMs = kReadyDelayMs)
        : details(details)
    {
        connect(this, &DHExtension::sigExtStarted, this, [this, readyDelayMs]() {
            ++startReports;
            for (QWidget *w : QApplication::topLevelWidgets()) {
                auto *dialog = qobject_cast<DialogExtStart *>(w);
                if (dialog && dialog->isVisible())
                    stepAtStart = dialog->findChild<QProgressBar *>("progressBar")->value();
            }
            if (readyDelayMs >= 0)
                QTimer::singleShot(readyDelayMs, this, [this]() { makeReady(true); });
        });
    }

    tExtensionDetails extensionDetails() const override { return details; }
    void makeReady(bool isReady) { setExtReady(isReady); }
    void reportStopped() { emit sigExtStopped(); }

    tExtensionDetails details;
    int startReports = 0;
    int stepAtStart = -1;
};

// The host's collection: it makes fake extensions in process and keeps
// what each creation was given.
class TestCollection : public ExtensionsCollection
{
public:
    struct tMade
    {
        QPointer<FakeExtension> extension;
        QString key;
        VLTRMainWindow *window;
        KSController *controller;
        DHDataItem *item;
    };

    DHExtension *createExtension(const QString &extensionKey, VLTRMainWindow *mainWindow,
                                 MainControlPanel *, KSHandler *, KSController *controller,
                                 DeviceHandler *, DHDataItem *item, void *) override
    {
        for (const tExtensionDetails &topLevel : allExtensionDetails()) {
            const tExtensionDetails found = findExtensionDetails(extensionKey, topLevel);
            if (found.isEmpty())
                continue;
            auto *extension = new FakeExtension(found);
            made.append({extension, extensionKey, mainWindow, controller, item});
            return extension;
        }
        return nullptr;
    }

    QList<FakeExtension *> madeOfType(int type) const
    {
        QList<FakeExtension *> result;
        for (const tMade &m : made) {
            if (m.extension && m.extension->details.extType == type)
                result << m.extension;
        }
        return result;
    }

    QList<tMade> made;
};

tExtensionFilter addressFilter(quint8 from, quint8 to)
{
    tExtensionFilter filter;
    filter.addressFrom = from;
    filter.addressTo = to;
    filter.versionTo = 65535;
    return filter;
}

tExtensionDetails descriptor(int type, const QString &name, const QList<tExtensionFilter> &filters,
                             const QList<tExtensionDetails> &children = {})
{
    tExtensionDetails d;
    d.extType = type;
    d.name = name;
    d.idText1 = name;
    d.filters = filters;
    d.children = children;
    return d;
}

QList<QPointer<DHExtension>> guarded(const QList<FakeExtension *> &list)
{
    QList<QPointer<DHExtension>> result;
    for (FakeExtension *e : list)
        result << e;
    return result;
}

QString appLogText()
{
    return _AppLog::instance()->document()->toPlainText();
}

} // namespace

class TestExtensionStart : public QObject, private SimBusFixture
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    // ---- Wait loops and the progress window ------------------------------------
    void startedLoopStartsAndEndsEarly();
    void startedLoopTimesOutOnASilentExtension();
    void readyLoopEndsWhenAllAreReady();
    void readyLoopTimesOutWithTheCountReached();
    void readyLoopSkipsADestroyedExtension();
    void stoppedLoopEndsWhenAllHaveStopped();
    void progressWindowForm();

    // ---- The coordinator's sequence over a simulated bus ------------------------------
    void sequencePlacesAndStartsEachType();
    void moduleNeverNormalFailsTheDeviceWait();
    void noSequenceWithoutCollection();
    void mainWindowExtensionsGoneFirstAreNotDeletedAgain();
    void logLinesShowThePortNameAsItIs();

private:
    // Opens the port with a scan (the coordinator follows it) and waits for
    // the end of the start sequence.
    void openAndWaitForSequence(DeviceHandler &coordinator, const QList<tSimModuleConfig> &modules,
                                int waitMs = kSequenceWaitMs, const QString &port = kPort);

    std::unique_ptr<VLTRMainWindow> window;
};

void TestExtensionStart::initTestCase()
{
    KSHandler::registerMetaTypes();
    KSDevice::registerMetaTypes();
    DHDataItem::registerMetaTypes();
    DHExtension::registerMetaTypes();
    DeviceHandlerData::registerMetaTypes();
    DeviceData::registerMetaTypes();
}

void TestExtensionStart::init()
{
    setUpBus(1, 3);
    window = std::make_unique<VLTRMainWindow>();
    _AppLog::instance()->document()->clear();
}

void TestExtensionStart::cleanup()
{
    window.reset();
    tearDownBus();
}

void TestExtensionStart::openAndWaitForSequence(DeviceHandler &coordinator,
                                                const QList<tSimModuleConfig> &modules, int waitMs,
                                                const QString &port)
{
    int portResult = -1;
    QVERIFY(addBus(port, false, modules, &portResult));
    QCOMPARE(portResult, 0);
    QSignalSpy selectFirst(&coordinator, &DeviceHandler::sigSelectFirstItem);
    handler->ControllerOpenAll({port}, true, false);
    QTRY_COMPARE_WITH_TIMEOUT(selectFirst.size(), 1, waitMs);
}

// ---- Wait loops and the progress window ------------------------------------------

void TestExtensionStart::startedLoopStartsAndEndsEarly()
{
    FakeExtension started(descriptor(3, "a", {}));
    started.started = true;
    FakeExtension notStarted(descriptor(3, "b", {}));
    auto *destroyed = new FakeExtension(descriptor(3, "c", {}));
    QList<QPointer<DHExtension>> list = guarded({&started, &notStarted, destroyed});
    delete destroyed;

    ExtensionWaitStartedLoop loop(nullptr, ExtensionWaitStartedLoop::kStartedTimeoutMs);
    QElapsedTimer elapsed;
    elapsed.start();
    QCOMPARE(loop.run(list), 2);
    QVERIFY(elapsed.elapsed() < kEarlyEndMs);
    // The loop asked the one that had not started, once; the other stays.
    QVERIFY(notStarted.started);
    QCOMPARE(notStarted.startReports, 1);
    QCOMPARE(started.startReports, 0);

    // All started already: the loop ends at once with their count.
    ExtensionWaitStartedLoop again;
    elapsed.restart();
    QCOMPARE(again.run(guarded({&started, &notStarted})), 2);
    QVERIFY(elapsed.elapsed() < kEarlyEndMs);
    QCOMPARE(notStarted.startReports, 1);
}

void TestExtensionStart::startedLoopTimesOutOnASilentExtension()
{
    // An extension whose start report never arrives holds the loop until
    // its time-out; the count is what was reached.
    FakeExtension started(descriptor(3, "a", {}));
    started.started = true;
    FakeExtension silent(descriptor(3, "b", {}));
    silent.blockSignals(true);
    ExtensionWaitStartedLoop loop(nullptr, kShortTimeoutMs);
    QElapsedTimer elapsed;
    elapsed.start();
    QCOMPARE(loop.run(guarded({&started, &silent})), 1);
    QVERIFY(elapsed.elapsed() >= kShortTimeoutMs / 2); // a coarse timer may fire a little early
    QVERIFY(silent.started);
}

void TestExtensionStart::readyLoopEndsWhenAllAreReady()
{
    FakeExtension ready(descriptor(3, "a", {}));
    ready.makeReady(true);
    FakeExtension later(descriptor(3, "b", {}));
    QTimer::singleShot(kReadyDelayMs, &later, [&later]() { later.makeReady(true); });

    ExtensionWaitReadyLoop loop(nullptr, ExtensionWaitReadyLoop::kReadyTimeoutMs);
    QElapsedTimer elapsed;
    elapsed.start();
    QCOMPARE(loop.run(guarded({&ready, &later})), 2);
    QVERIFY(elapsed.elapsed() < kEarlyEndMs);
    // The ready loop starts nothing.
    QVERIFY(!ready.started && !later.started);

    ExtensionWaitReadyLoop again;
    elapsed.restart();
    QCOMPARE(again.run(guarded({&ready, &later})), 2);
    QVERIFY(elapsed.elapsed() < kEarlyEndMs);
}

void TestExtensionStart::readyLoopTimesOutWithTheCountReached()
{
    FakeExtension ready(descriptor(3, "a", {}));
    ready.makeReady(true);
    FakeExtension late(descriptor(3, "b", {}));
    QTimer::singleShot(kReadyDelayMs, &late, [&late]() { late.makeReady(true); });
    FakeExtension never(descriptor(3, "c", {}));
    ExtensionWaitReadyLoop loop(nullptr, kShortTimeoutMs);
    QElapsedTimer elapsed;
    elapsed.start();
    QCOMPARE(loop.run(guarded({&ready, &late, &never})), 2);
    QVERIFY(elapsed.elapsed() >= kShortTimeoutMs / 2); // a coarse timer may fire a little early
}

void TestExtensionStart::readyLoopSkipsADestroyedExtension()
{
    FakeExtension ready(descriptor(3, "a", {}));
    ready.makeReady(true);
    auto *doomed = new FakeExtension(descriptor(3, "b", {}));
    auto *last = new FakeExtension(descriptor(3, "c", {}));
    // The doomed one goes away; the last one's report then completes the set.
    QTimer::singleShot(kReadyDelayMs, doomed, [doomed]() { delete doomed; });
    QTimer::singleShot(2 * kReadyDelayMs, last, [last]() { last->makeReady(true); });
    ExtensionWaitReadyLoop loop;
    QElapsedTimer elapsed;
    elapsed.start();
    QCOMPARE(loop.run(guarded({&ready, doomed, last})), 2);
    QVERIFY(elapsed.elapsed() < kEarlyEndMs);
    delete last;
}

void TestExtensionStart::stoppedLoopEndsWhenAllHaveStopped()
{
    FakeExtension running(descriptor(3, "a", {}));
    running.started = true;
    FakeExtension idle(descriptor(3, "b", {}));
    QTimer::singleShot(kReadyDelayMs, &running, [&running]() { running.reportStopped(); });
    ExtensionWaitStoppedLoop loop;
    QElapsedTimer elapsed;
    elapsed.start();
    QCOMPARE(loop.run(guarded({&running, &idle})), 2);
    QVERIFY(elapsed.elapsed() < kEarlyEndMs);

    FakeExtension stuck(descriptor(3, "c", {}));
    stuck.started = true;
    ExtensionWaitStoppedLoop timed(nullptr, kShortTimeoutMs);
    QCOMPARE(timed.run(guarded({&idle, &stuck})), 1);
}

void TestExtensionStart::progressWindowForm()
{
    DialogExtStart dialog(window.get());
    QCOMPARE(dialog.objectName(), QString("DialogExtStart"));
    QCOMPARE(dialog.size(), QSize(243, 58));
    QCOMPARE(dialog.windowTitle(), QString("Dialog"));
    QCOMPARE(dialog.windowModality(), Qt::ApplicationModal);
    QVERIFY(dialog.windowFlags().testFlag(Qt::Tool));
    QVERIFY(dialog.windowFlags().testFlag(Qt::MSWindowsFixedSizeDialogHint));
    QVERIFY(dialog.windowFlags().testFlag(Qt::CustomizeWindowHint));
    auto *layout = dialog.findChild<QGridLayout *>("gridLayout");
    auto *label = dialog.findChild<QLabel *>("statusLabel");
    auto *bar = dialog.findChild<QProgressBar *>("progressBar");
    QVERIFY(layout && label && bar);
    QCOMPARE(layout->itemAtPosition(0, 0)->widget(), label);
    QCOMPARE(layout->itemAtPosition(1, 0)->widget(), bar);
    QCOMPARE(layout->itemAtPosition(1, 0)->alignment(), Qt::AlignCenter);
    QCOMPARE(label->text(), QString("Starting devices"));
    QCOMPARE(bar->property("flat").toBool(), true);
    QCOMPARE(bar->minimum(), 0);
    QCOMPARE(bar->maximum(), 10);
    QCOMPARE(bar->value(), 0);
    QVERIFY(bar->text().isEmpty());

    dialog.setStatusText("Starting extensions");
    QCOMPARE(dialog.windowTitle(), QString("Starting extensions"));
    QCOMPARE(label->text(), QString("Starting extensions"));
    dialog.setProgressMaximum(8);
    dialog.setProgressValue(3);
    QCOMPARE(bar->maximum(), 8);
    QCOMPARE(bar->value(), 3);
    QVERIFY(bar->text().isEmpty());
}

// ---- The coordinator's sequence over a simulated bus ----------------------------------

void TestExtensionStart::sequencePlacesAndStartsEachType()
{
    const tExtensionFilter all = addressFilter(0, 0);
    const tExtensionFilter first = addressFilter(1, 1);
    const tExtensionFilter second = addressFilter(2, 2);
    TestCollection collection;
    collection.addExtensionDetails(descriptor(ExtTypeDeviceRootFirst, "first", {first}));
    collection.addExtensionDetails(descriptor(ExtTypeDeviceRootSecond, "second", {second}));
    // Modules 1 and 2 carry a primary extension already: only 3 gets this one.
    collection.addExtensionDetails(descriptor(ExtTypeDevicePri, "pri", {all}));
    collection.addExtensionDetails(descriptor(ExtTypeController, "port", {}));
    // Its children serve two modules of the one port: a root row groups it.
    collection.addExtensionDetails(
        descriptor(ExtTypeMainData, "main", {},
                   {descriptor(ExtTypeDeviceRootFirst, "child", {addressFilter(1, 2)})}));
    collection.addExtensionDetails(descriptor(ExtTypeDeviceSecFirst, "sec", {all}));
    collection.addExtensionDetails(descriptor(ExtTypeDeviceSecLast, "seclast", {second}));
    collection.addExtensionDetails(descriptor(ExtTypeMainWindow, "window", {}));

    DeviceHandler coordinator(window.get(), handler, &collection, upload, false);
    // The main-window extension is made and started at construction.
    QCOMPARE(collection.madeOfType(ExtTypeMainWindow).size(), 1);
    FakeExtension *windowExtension = collection.madeOfType(ExtTypeMainWindow).first();
    QVERIFY(windowExtension->started);
    QCOMPARE(windowExtension->startReports, 1);
    QCOMPARE(collection.made.first().window, window.get());
    QVERIFY(!collection.made.first().item);

    QElapsedTimer elapsed;
    elapsed.start();
    openAndWaitForSequence(coordinator,
                           {simModule(1, 0x41, "2.07", "1.05", "2.07", "1.05", 0),
                            simModule(2, 0x41, "2.07", "1.05", "2.07", "1.05", 0),
                            simModule(3, 0x41, "2.07", "1.05", "2.07", "1.05", 0)});
    // Every wait ended as soon as all were ready, long before a time-out.
    QVERIFY(elapsed.elapsed() < ExtensionWaitReadyLoop::kReadyTimeoutMs);

    DeviceHandlerData *tree = coordinator.deviceHandlerData();
    const QList<DeviceData *> rows = tree->getDeviceDataList(kPort);
    QCOMPARE(rows.size(), 3);
    auto priName = [](DHDataItem *row) {
        auto *extension = qobject_cast<FakeExtension *>(row->getPriExtension());
        return extension ? extension->details.name : QString();
    };
    auto secNames = [](DHDataItem *row) {
        QStringList result;
        for (const QPointer<DHExtension> &e : row->getSecExtensions({}, QString()))
            result << qobject_cast<FakeExtension *>(e.data())->details.name;
        return result;
    };
    QCOMPARE(priName(rows.at(0)), QString("first"));
    QCOMPARE(priName(rows.at(1)), QString("second"));
    QCOMPARE(priName(rows.at(2)), QString("pri"));
    QCOMPARE(secNames(rows.at(0)), QStringList{"sec"});
    QCOMPARE(secNames(rows.at(1)), (QStringList{"sec", "seclast"}));
    QCOMPARE(secNames(rows.at(2)), QStringList{"sec"});
    ControllerData *port = tree->getControllerDataList().value(0);
    QVERIFY(port);
    QCOMPARE(priName(port), QString("port"));
    QCOMPARE(tree->getMainDataList().size(), 1);
    MainData *root = tree->getMainDataList().first();
    QCOMPARE(priName(root), QString("main"));
    QCOMPARE(port->getParent(DHDataItem::kSelectorTree), root);
    QVERIFY(tree->getRootControllerDataList().isEmpty());

    // What the creations were given: the port's controller for port and
    // module rows, none for the root row; the row itself.
    KSController *controller = handler->controllerGet(kPort);
    for (const TestCollection::tMade &m : collection.made) {
        const int type = m.extension ? m.extension->details.extType : -1;
        QCOMPARE(m.window, window.get());
        if (type == ExtTypeMainData || type == ExtTypeMainWindow)
            QVERIFY(!m.controller);
        else
            QCOMPARE(m.controller, controller);
    }

    // Each type started once, at its step of the progress window.
    const QList<QPair<int, int>> steps{{ExtTypeDeviceRootFirst, 1}, {ExtTypeDeviceRootSecond, 2},
                                       {ExtTypeDevicePri, 3},       {ExtTypeController, 4},
                                       {ExtTypeMainData, 5},        {ExtTypeDeviceSecFirst, 6},
                                       {ExtTypeDeviceSecLast, 6}};
    for (const auto &step : steps) {
        const QList<FakeExtension *> made = collection.madeOfType(step.first);
        QVERIFY2(!made.isEmpty(), qPrintable(QString::number(step.first)));
        for (FakeExtension *e : made) {
            QCOMPARE(e->startReports, 1);
            QCOMPARE(e->stepAtStart, step.second);
        }
    }
    QCOMPARE(collection.madeOfType(ExtTypeDeviceSecFirst).size(), 3);

    // The progress window is gone.
    auto progressWindowLeft = []() {
        const QWidgetList widgets = QApplication::topLevelWidgets();
        return std::any_of(widgets.begin(), widgets.end(), [](QWidget *w) {
            return qobject_cast<DialogExtStart *>(w) != nullptr;
        });
    };
    QTRY_VERIFY(!progressWindowLeft());

    // The log lines, in order.
    const QStringList expected{
        "Successfully started all devices",
        QString("Setting DeviceExtension on %1 address 1 name:first").arg(kPort),
        QString("Setting DeviceExtension on %1 address 2 name:second").arg(kPort),
        QString("Setting DeviceExtension on %1 address 3 name:pri").arg(kPort),
        QString("Setting ControllerExtension on %1 name:port").arg(kPort),
        "Setting MainExtension name:main",
        QString("Setting DeviceExtension on %1 address 1 name:sec").arg(kPort),
        QString("Setting DeviceExtension on %1 address 2 name:seclast").arg(kPort),
        "Extensions started"};
    QTRY_VERIFY(appLogText().contains("Extensions started"));
    const QString log = appLogText();
    int from = 0;
    for (const QString &line : expected) {
        const int at = log.indexOf(line, from);
        QVERIFY2(at >= 0, qPrintable(line));
        from = at + line.size();
    }
}

void TestExtensionStart::moduleNeverNormalFailsTheDeviceWait()
{
    // The module answers the scan but never its bootloader version, so it
    // stays in discovery: the wait gives up after its time-out and the
    // sequence goes on.
    tSimModuleConfig stuck = simModule(1, 0x41, "2.07", "1.05", "2.07", "1.05", 0);
    TestCollection collection;
    collection.addExtensionDetails(descriptor(ExtTypeController, "port", {}));
    DeviceHandler coordinator(window.get(), handler, &collection, upload, false);

    int portResult = -1;
    SimServer *server = addBus(kPort, false, {stuck}, &portResult);
    QVERIFY(server);
    tSimFault silent;
    silent.kind = SimFaultSilent;
    silent.reg = KSDevice::kRegBootloaderVersion;
    silent.count = -1;
    QVERIFY(server->bus()->addFault(1, silent));
    QSignalSpy selectFirst(&coordinator, &DeviceHandler::sigSelectFirstItem);
    QElapsedTimer elapsed;
    elapsed.start();
    handler->ControllerOpenAll({kPort}, true, false);
    QTRY_COMPARE_WITH_TIMEOUT(selectFirst.size(), 1, kSequenceWaitMs);
    QVERIFY(elapsed.elapsed() >= kDevicesTimeoutMs);
    QTRY_VERIFY(appLogText().contains("Failed to start all devices"));
    QVERIFY(!appLogText().contains("Successfully started all devices"));
    QCOMPARE(collection.madeOfType(ExtTypeController).size(), 1);
}

void TestExtensionStart::noSequenceWithoutCollection()
{
    // With a framework window but no collection nothing is shown or placed.
    DeviceHandler coordinator(window.get(), handler, nullptr, upload, false);
    QSignalSpy selectFirst(&coordinator, &DeviceHandler::sigSelectFirstItem);
    QSignalSpy connected(&coordinator, &DeviceHandler::sigConnectStateChanged);
    QVERIFY(addBus(kPort, false, {simModule(1, 0x41, "2.07", "1.05", "2.07", "1.05", 0)}));
    handler->ControllerOpenAll({kPort}, true, false);
    QTRY_VERIFY_WITH_TIMEOUT(coordinator.getConnectState() == DeviceHandler::Connected,
                             kSequenceWaitMs);
    QCOMPARE(selectFirst.size(), 0);
    QVERIFY(!appLogText().contains("started all devices"));
}

void TestExtensionStart::mainWindowExtensionsGoneFirstAreNotDeletedAgain()
{
    TestCollection collection;
    collection.addExtensionDetails(descriptor(ExtTypeMainWindow, "self", {}));
    collection.addExtensionDetails(descriptor(ExtTypeMainWindow, "elsewhere", {}));
    collection.addExtensionDetails(descriptor(ExtTypeMainWindow, "kept", {}));
    auto coordinator =
        std::make_unique<DeviceHandler>(window.get(), handler, &collection, upload, false);
    const QList<FakeExtension *> made = collection.madeOfType(ExtTypeMainWindow);
    QCOMPARE(made.size(), 3);
    auto named = [&made](const QString &name) {
        const auto found = std::find_if(made.begin(), made.end(), [&name](FakeExtension *e) {
            return e->details.name == name;
        });
        return found == made.end() ? nullptr : *found;
    };
    QPointer<FakeExtension> self = named("self");
    QPointer<FakeExtension> elsewhere = named("elsewhere");
    QPointer<FakeExtension> kept = named("kept");
    QVERIFY(self && elsewhere && kept);

    // One deletes itself, one dies with the owner a plug-in gave it.
    self->deleteLater();
    QCoreApplication::sendPostedEvents(self, QEvent::DeferredDelete);
    QVERIFY(!self);
    auto owner = std::make_unique<QWidget>();
    elsewhere->setParent(owner.get());
    owner.reset();
    QVERIFY(!elsewhere);

    // The coordinator deletes only the one still alive.
    coordinator.reset();
    QVERIFY(!kept);
}

void TestExtensionStart::logLinesShowThePortNameAsItIs()
{
    // Placeholders in the port name are text, not places for the address
    // or the extension's name.
    const QString port = QStringLiteral("Ext%2%3");
    TestCollection collection;
    collection.addExtensionDetails(descriptor(ExtTypeDevicePri, "pri", {addressFilter(0, 0)}));
    collection.addExtensionDetails(descriptor(ExtTypeController, "port", {}));
    DeviceHandler coordinator(window.get(), handler, &collection, upload, false);
    openAndWaitForSequence(coordinator, {simModule(2, 0x41, "2.07", "1.05", "2.07", "1.05", 0)},
                           kSequenceWaitMs, port);

    QTRY_VERIFY(appLogText().contains("Extensions started"));
    const QString log = appLogText();
    QVERIFY2(log.contains("Setting DeviceExtension on Ext%2%3 address 2 name:pri\n"),
             qPrintable(log));
    QVERIFY2(log.contains("Setting ControllerExtension on Ext%2%3 name:port\n"), qPrintable(log));
}

FLASH_TEST_GUI_MAIN(TestExtensionStart)
#include "tst_extensionstart.moc"
