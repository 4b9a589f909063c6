// ctest-label: unit
// The extension interface of the device tree: the extension key, the module
// filter, the descriptor as a value, and the default behaviour of the
// DHExtension base (start, stop, main loop, readiness, log lines).

#include "flashtest.h"

#include "dhextension.h"
#include "textensiondetails.h"

#include <QPointer>
#include <QSignalSpy>
#include <QTimer>

namespace {

constexpr int kLoopTimeoutMs = 5000;  // bound for the main loop to run its steps
constexpr int kLoopIntervalMs = 1;    // main-loop period of the probe extension
constexpr int kStepsBeforeStop = 3;   // steps the probe runs before it stops itself

// Sets just the four fields that enter extensionKey(). Version, filters and children stay at their
// defaults, so a test that needs them adds them afterwards.
tExtensionDetails descriptor(int extType, const QString &name, const QString &idText1,
                             const QString &idText2)
{
    tExtensionDetails details;
    details.extType = extType;
    details.name = name;
    details.idText1 = idText1;
    details.idText2 = idText2;
    return details;
}

// Fills the fields in the order type, system, address range, version range. Most callers pass 0 to
// 65535 for the version, because a versionTo of 0 is a real bound and would admit version 0 only.
tExtensionFilter filter(quint16 moduleType, quint8 systemType, quint8 addressFrom,
                        quint8 addressTo, quint16 versionFrom, quint16 versionTo)
{
    tExtensionFilter f;
    f.moduleType = moduleType;
    f.systemType = systemType;
    f.addressFrom = addressFrom;
    f.addressTo = addressTo;
    f.versionFrom = versionFrom;
    f.versionTo = versionTo;
    return f;
}

// An extension as a plug-in would write one: a main loop on a single-shot
// timer that stops itself after a few steps, and readiness it sets itself.
class ProbeExtension : public DHExtension
{
    Q_OBJECT

public:
    // With stopAfterSteps at 0 the probe never stops itself, since extMainLoopStep() checks
    // stopAfter > 0 first. Tests that drive the probe by hand rely on this.
    explicit ProbeExtension(int stopAfterSteps = 0) : stopAfter(stopAfterSteps)
    {
        // The probe is the timer's parent, so the timer is destroyed along with it and no test has
        // to clean it up.
        mainLoopTimer = new QTimer(this);
        // A single-shot timer fires once per start, so the loop goes on only while the handler
        // re-arms it. A repeating timer would keep ticking after the stop and break the isActive()
        // checks below.
        mainLoopTimer->setSingleShot(true);
        mainLoopTimer->setInterval(kLoopIntervalMs);
        connect(mainLoopTimer, &QTimer::timeout, this, &ProbeExtension::priExtMainloopHandling);
    }

    // Lets a test change readiness from outside through the base class setter, which also decides
    // whether sigExtReadyChanged is emitted.
    void makeReady(bool isReady) { setExtReady(isReady); }
    // Runs the timeout handler directly, so a test sees the effect of one tick without an event
    // loop or a running timer.
    void tick() { priExtMainloopHandling(); }

    int steps = 0;

protected:
    void extMainLoopStep() override
    {
        // Counting comes before the check, so the step that reaches the limit is included: with
        // stopAfter 3, steps 1 and 2 pass and step 3 calls extStop().
        ++steps;
        if (stopAfter > 0 && steps >= stopAfter)
            extStop();
    }

private:
    int stopAfter = 0;
};

} // namespace

// Qt Test finds the private slots by name and runs a slot ending in _data first, to supply the
// rows for the test of the same name. Because Q_OBJECT is used in a .cpp file, the .moc include at
// the end is needed for the build.
class TestExtensionInterface : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this once before the first test. The type lookups by name in
    // recordsTravelInVariants() depend on this registration.
    void initTestCase() { DHExtension::registerMetaTypes(); }

    void extensionKeyIsMd5OfTypeAndTexts_data();
    void extensionKeyIsMd5OfTypeAndTexts();
    void extensionKeyDependsOnlyOnIdentity_data();
    void extensionKeyDependsOnlyOnIdentity();

    void filterMatchesModule_data();
    void filterMatchesModule();
    void descriptorServesModuleWhenAnyFilterMatches();

    void descriptorDefaultsToEmpty();
    void descriptorCopiesAreIndependent();
    void childrenOfTypesKeepsOrder_data();
    void childrenOfTypesKeepsOrder();
    void recordsTravelInVariants();

    void baseAnswersNothing();
    void startEmitsOnceAndStopIsSilent();
    void readinessSignalsOnlyChanges();
    void mainLoopRunsWhileStartedThenReportsStopped();
    void mainLoopTickWhenNotStartedOnlyReportsStopped();
    void mainLoopSurvivesMissingTimer();
    void extMainLoopRunsOneStep();
    void logLinesAreHandedOutAsCopy();
};

// ---- Extension key ---------------------------------------------------------

void TestExtensionInterface::extensionKeyIsMd5OfTypeAndTexts_data()
{
    // Each row must stream its values in the order and with the types of these columns, while the
    // test fetches them by column name.
    QTest::addColumn<int>("extType");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("idText1");
    QTest::addColumn<QString>("idText2");
    QTest::addColumn<QString>("key");

    // Expected digests computed independently (md5 of the listed bytes).
    // bytes 03 "Power" "ID1" 01 "ID2"
    QTest::newRow("type-name-texts") << 3 << "Power" << "ID1" << "ID2"
                                     << "A039B369A49FFAC71C7501930E245AB9";
    // bytes 00 01
    QTest::newRow("empty-descriptor") << 0 << "" << "" << ""
                                      << "441077CC9E57554DD476BDFB8B8B8102";
    // only the low byte of the type enters: 0x103 gives byte 03
    QTest::newRow("type-low-byte") << 0x103 << "Power" << "ID1" << "ID2"
                                   << "A039B369A49FFAC71C7501930E245AB9";
    // bytes 05 "Wellenl" E4 "nge" 01: the text as Latin-1, not UTF-8
    QTest::newRow("latin1-name") << 5 << QString::fromUtf8("Wellenl\xc3\xa4nge") << "" << ""
                                 << "E3580817F631A85820912819907A484F";
    // bytes 0C "Monitor" "vltr.monitor" 01 "1"
    QTest::newRow("main-window") << 12 << "Monitor" << "vltr.monitor" << "1"
                                 << "97FA57421B257ACAF09AD452F480CBE2";
    // bytes 0A "AB" 01 and 0A "A" 01 "B": the separator tells them apart
    QTest::newRow("text-before-separator") << 10 << "" << "AB" << ""
                                           << "54777C85ECA2272D8BE1A8AF48CB1D82";
    QTest::newRow("text-after-separator") << 10 << "" << "A" << "B"
                                          << "A5027A90D25CE1DA9788E424CFE479A7";
}

void TestExtensionInterface::extensionKeyIsMd5OfTypeAndTexts()
{
    QFETCH(int, extType);
    QFETCH(QString, name);
    QFETCH(QString, idText1);
    QFETCH(QString, idText2);
    QFETCH(QString, key);

    // The comparison is case-sensitive, so the key has to be the digest written as 32 uppercase
    // hex digits.
    QCOMPARE(descriptor(extType, name, idText1, idText2).extensionKey(), key);
}

void TestExtensionInterface::extensionKeyDependsOnlyOnIdentity_data()
{
    // The number selects a case in the switch of the test below, so both lists must be kept in
    // step. A number without a case would leave the copy unchanged, and a row expecting the same
    // key would then pass without testing anything.
    QTest::addColumn<int>("change");
    QTest::addColumn<bool>("sameKey");

    QTest::newRow("version") << 0 << true;
    QTest::newRow("filters") << 1 << true;
    QTest::newRow("children") << 2 << true;
    QTest::newRow("type-high-byte") << 3 << true;
    QTest::newRow("type") << 4 << false;
    QTest::newRow("name") << 5 << false;
    QTest::newRow("id-text-1") << 6 << false;
    QTest::newRow("id-text-2") << 7 << false;
}

void TestExtensionInterface::extensionKeyDependsOnlyOnIdentity()
{
    QFETCH(int, change);
    QFETCH(bool, sameKey);

    // The starting point has every key field filled, plus a version and a filter, so each case
    // below alters something that already holds a value, apart from the children.
    tExtensionDetails original = descriptor(ExtTypeDeviceSecFirst, "Power", "vltr.power", "2");
    original.version = QStringLiteral("1.0");
    original.filters.append(filter(0x0120, 1, 0, 0, 0, 65535));

    tExtensionDetails changed = original;
    switch (change) {
    case 0: changed.version = QStringLiteral("1.1"); break;
    case 1: changed.filters.append(filter(0x0130, 2, 1, 9, 100, 200)); break;
    case 2: changed.children.append(original); break;
    // Adding 0x100 leaves the low byte of the type as it was, and only that byte enters the key.
    case 3: changed.extType += 0x100; break;
    // This case needs the two constants to differ in their low byte; otherwise the key would stay
    // the same.
    case 4: changed.extType = ExtTypeDeviceSecLast; break;
    case 5: changed.name = QStringLiteral("Powe"); break;
    case 6: changed.idText1 = QStringLiteral("vltr.powers"); break;
    case 7: changed.idText2 = QString(); break;
    }

    // Comparing the result of == with sameKey lets one statement cover both the rows that must
    // keep the key and those that must change it.
    QCOMPARE(changed.extensionKey() == original.extensionKey(), sameKey);
}

// ---- Module filter ---------------------------------------------------------

void TestExtensionInterface::filterMatchesModule_data()
{
    QTest::addColumn<tExtensionFilter>("filter");
    QTest::addColumn<int>("address");
    QTest::addColumn<int>("moduleType");
    QTest::addColumn<int>("systemType");
    QTest::addColumn<int>("version");
    QTest::addColumn<bool>("matches");

    // This is the widest filter: type 0 accepts any type, address bounds 0 and 0 set no limit, and
    // the version range spans all of quint16.
    const tExtensionFilter every = filter(0, 0, 0, 0, 0, 65535);
    QTest::newRow("every-module") << every << 160 << 0x1234 << 5 << 321 << true;
    QTest::newRow("every-module-top-address-and-version") << every << 255 << 0xFFFF << 255
                                                          << 65535 << true;
    QTest::newRow("every-module-address-zero-version-zero") << every << 0 << 0 << 0 << 0
                                                            << true;

    // A nonzero module type makes the system type count as well, so both must be equal. The
    // address and version limits are left open so that they cannot decide these rows.
    const tExtensionFilter typed = filter(0x0120, 3, 0, 0, 0, 65535);
    QTest::newRow("type-and-system-match") << typed << 5 << 0x0120 << 3 << 200 << true;
    QTest::newRow("system-differs") << typed << 5 << 0x0120 << 4 << 200 << false;
    QTest::newRow("type-differs") << typed << 5 << 0x0121 << 3 << 200 << false;
    // System 7 is asked for and the module has 3, yet it matches, because the system type is
    // compared only when the filter names a module type.
    QTest::newRow("type-zero-ignores-system") << filter(0, 7, 0, 0, 0, 65535) << 5 << 0x0120
                                              << 3 << 200 << true;

    // Both ends are inclusive: 10 and 20 pass, 9 and 21 fail. Module address 0 is exempt from the
    // range and passes although it lies below 10.
    const tExtensionFilter range = filter(0, 0, 10, 20, 0, 65535);
    QTest::newRow("address-lowest") << range << 10 << 1 << 0 << 100 << true;
    QTest::newRow("address-highest") << range << 20 << 1 << 0 << 100 << true;
    QTest::newRow("address-below") << range << 9 << 1 << 0 << 100 << false;
    QTest::newRow("address-above") << range << 21 << 1 << 0 << 100 << false;
    QTest::newRow("address-zero-passes-range") << range << 0 << 1 << 0 << 100 << true;

    // An upper bound alone is enough to switch the address check on, so 21 fails here although the
    // lower bound is 0.
    const tExtensionFilter upperOnly = filter(0, 0, 0, 20, 0, 65535);
    QTest::newRow("upper-bound-only-at-bound") << upperOnly << 20 << 1 << 0 << 100 << true;
    QTest::newRow("upper-bound-only-above") << upperOnly << 21 << 1 << 0 << 100 << false;
    QTest::newRow("upper-bound-only-address-one") << upperOnly << 1 << 1 << 0 << 100 << true;

    // No address can be both at least 20 and at most 10, so 15 fails. Address 0 still passes
    // because it skips the range check.
    const tExtensionFilter inverted = filter(0, 0, 20, 10, 0, 65535);
    QTest::newRow("inverted-range-matches-nothing") << inverted << 15 << 1 << 0 << 100 << false;
    QTest::newRow("inverted-range-address-zero") << inverted << 0 << 1 << 0 << 100 << true;
    // A lower bound with the upper bound left at 0 is a range ending at 0.
    QTest::newRow("lower-bound-without-upper") << filter(0, 0, 5, 0, 0, 65535) << 5 << 1 << 0
                                               << 100 << false;

    // The version range is inclusive too: 105 and 210 pass, 104 and 211 fail.
    const tExtensionFilter versions = filter(0, 0, 0, 0, 105, 210);
    QTest::newRow("version-lowest") << versions << 1 << 1 << 0 << 105 << true;
    QTest::newRow("version-highest") << versions << 1 << 1 << 0 << 210 << true;
    QTest::newRow("version-below") << versions << 1 << 1 << 0 << 104 << false;
    QTest::newRow("version-above") << versions << 1 << 1 << 0 << 211 << false;
    // Address 0 skips only the address range. The version is still checked, and 300 lies above
    // 210.
    QTest::newRow("version-checked-at-address-zero") << versions << 0 << 1 << 0 << 300 << false;

    // A filter left at its defaults only serves modules with version 0.
    QTest::newRow("default-filter-version-zero") << tExtensionFilter() << 7 << 1 << 0 << 0
                                                 << true;
    QTest::newRow("default-filter-version-one") << tExtensionFilter() << 7 << 1 << 0 << 1
                                                << false;
}

void TestExtensionInterface::filterMatchesModule()
{
    // The fetched local hides the helper function filter() within this body.
    QFETCH(tExtensionFilter, filter);
    QFETCH(int, address);
    QFETCH(int, moduleType);
    QFETCH(int, systemType);
    QFETCH(int, version);
    QFETCH(bool, matches);

    // The columns are int so that rows can use plain literals. The casts would wrap larger values
    // silently, so row values must stay within 255 for address and system type and 65535 for
    // module type and version.
    QCOMPARE(filter.matches(static_cast<quint8>(address), static_cast<quint16>(moduleType),
                            static_cast<quint8>(systemType), static_cast<quint16>(version)),
             matches);
}

void TestExtensionInterface::descriptorServesModuleWhenAnyFilterMatches()
{
    tExtensionDetails details = descriptor(ExtTypeDevicePri, "Power", "vltr.power", "");
    QVERIFY(!details.servesModule(1, 0x0120, 3, 100)); // no filter: no module

    // This filter fails on the module type, 0x0130 against 0x0120, so having a filter is not
    // enough by itself.
    details.filters.append(filter(0x0130, 1, 0, 0, 0, 65535));
    QVERIFY(!details.servesModule(1, 0x0120, 3, 100));
    // Address 1 and version 100 in the next check sit exactly on the lower bounds of this filter.
    details.filters.append(filter(0x0120, 3, 1, 16, 100, 199));
    QVERIFY(details.servesModule(1, 0x0120, 3, 100));  // the second filter
    // Address 17 is above the second filter's limit of 16, and the first filter still wants type
    // 0x0130. A module must satisfy one filter completely; partial matches in several do not add
    // up.
    QVERIFY(!details.servesModule(17, 0x0120, 3, 100)); // outside both
    QVERIFY(details.servesModule(17, 0x0130, 1, 0));    // the first filter
}

// ---- Descriptor as a value -------------------------------------------------

void TestExtensionInterface::descriptorDefaultsToEmpty()
{
    const tExtensionDetails details;
    QCOMPARE(details.extType, 0);
    QVERIFY(details.name.isEmpty() && details.idText1.isEmpty() && details.idText2.isEmpty()
            && details.version.isEmpty());
    QVERIFY(details.filters.isEmpty() && details.children.isEmpty());
    // The lines above check each field, while this one checks that isEmpty() agrees. The two
    // descriptors below show that a version or a filter alone makes it false, even when the
    // identity fields are empty.
    QVERIFY(details.isEmpty());

    tExtensionDetails versionOnly;
    versionOnly.version = QStringLiteral("1.0");
    QVERIFY(!versionOnly.isEmpty());
    tExtensionDetails filterOnly;
    // Even a filter with nothing but default values counts as content, because it is the list that
    // must be empty.
    filterOnly.filters.append(tExtensionFilter());
    QVERIFY(!filterOnly.isEmpty());

    const tExtensionFilter f;
    QCOMPARE(f.moduleType, quint16(0));
    QCOMPARE(f.systemType, quint8(0));
    QCOMPARE(f.addressFrom, quint8(0));
    QCOMPARE(f.addressTo, quint8(0));
    QCOMPARE(f.versionFrom, quint16(0));
    QCOMPARE(f.versionTo, quint16(0));
}

void TestExtensionInterface::descriptorCopiesAreIndependent()
{
    tExtensionDetails original = descriptor(ExtTypeMainData, "Group", "vltr.group", "x");
    original.version = QStringLiteral("2.1");
    original.filters.append(filter(0, 0, 0, 0, 0, 65535));
    // The child carries its own filter so that the test can reach two levels down, into a list
    // inside an element of another list.
    tExtensionDetails child = descriptor(ExtTypeDeviceRootFirst, "Child", "vltr.child", "");
    child.filters.append(filter(0x0120, 3, 1, 9, 0, 999));
    original.children.append(child);

    tExtensionDetails copy = original;
    QCOMPARE(copy, original);
    QCOMPARE(copy.extensionKey(), original.extensionKey());

    // Qt containers share their data until one side is written to. Writing through the non-const
    // operator[] detaches the copy first, so these changes must not show up in the original.
    copy.children[0].name = QStringLiteral("Other");
    copy.children[0].filters[0].addressTo = 50;
    copy.filters.clear();
    // at() gives read-only access and does not detach, so these checks look at the original
    // without altering how its data is shared.
    QCOMPARE(original.children.at(0).name, QStringLiteral("Child"));
    QCOMPARE(original.children.at(0).filters.at(0).addressTo, quint8(9));
    QCOMPARE(original.filters.size(), 1);
    QVERIFY(copy != original);
}

void TestExtensionInterface::childrenOfTypesKeepsOrder_data()
{
    QTest::addColumn<QList<int>>("types");
    QTest::addColumn<QStringList>("names");

    QTest::newRow("one-type-twice") << QList<int>{3} << QStringList{"a", "c"};
    // The types are asked for as 7, 5 but the names come back as b (type 5), then d (type 7): the
    // order of the children decides, not that of the request.
    QTest::newRow("two-types-child-order") << QList<int>{7, 5} << QStringList{"b", "d"};
    QTest::newRow("absent-type") << QList<int>{12} << QStringList();
    // An empty type list selects no children; it does not mean all of them.
    QTest::newRow("no-types") << QList<int>() << QStringList();
}

void TestExtensionInterface::childrenOfTypesKeepsOrder()
{
    QFETCH(QList<int>, types);
    QFETCH(QStringList, names);

    tExtensionDetails parent = descriptor(ExtTypeMainData, "Group", "", "");
    // Type 3 appears twice with another type in between, so the result must collect both matches
    // and skip b.
    parent.children = {descriptor(3, "a", "", ""), descriptor(5, "b", "", ""),
                       descriptor(3, "c", "", ""), descriptor(7, "d", "", "")};

    QStringList got;
    for (const tExtensionDetails &child : parent.childrenOfTypes(types))
        got.append(child.name);
    QCOMPARE(got, names);
}

void TestExtensionInterface::recordsTravelInVariants()
{
    // Looking a type up by its name works only after it has been registered under exactly that
    // spelling; an unregistered name yields UnknownType.
    const int detailsId = QMetaType::type("tExtensionDetails");
    QVERIFY(detailsId != QMetaType::UnknownType);
    DHExtension::registerMetaTypes(); // a second call changes nothing
    QCOMPARE(QMetaType::type("tExtensionDetails"), detailsId);
    QVERIFY(QMetaType::type("tExtensionFilter") != QMetaType::UnknownType);
    QVERIFY(QMetaType::type("tExtensionDetailsList") != QMetaType::UnknownType);
    QVERIFY(QMetaType::type("tChains") != QMetaType::UnknownType);
    QVERIFY(QMetaType::type("DHExtension*") != QMetaType::UnknownType);

    tExtensionDetails details = descriptor(ExtTypeController, "Port", "vltr.port", "");
    details.children.append(descriptor(ExtTypeDevicePri2, "Module", "", ""));
    const QVariant value = QVariant::fromValue(details);
    // The variant gets its id from the C++ type, the lookup above from the name. Equal ids show
    // that both lead to the same registration.
    QCOMPARE(value.userType(), detailsId);
    // The nested child has to survive the round trip as well, since the comparison covers the
    // whole descriptor.
    QCOMPARE(value.value<tExtensionDetails>(), details);
    QCOMPARE(QVariant::fromValue(ChainStatus).value<tChains>(), ChainStatus);
}

// ---- DHExtension base ------------------------------------------------------

void TestExtensionInterface::baseAnswersNothing()
{
    // The base class is created directly, which compiles only as long as it has no pure virtual
    // methods. The spies are attached before any call so that no signal can be missed.
    DHExtension extension;
    QSignalSpy started(&extension, &DHExtension::sigExtStarted);
    QSignalSpy stopped(&extension, &DHExtension::sigExtStopped);
    QSignalSpy readyChanged(&extension, &DHExtension::sigExtReadyChanged);

    QVERIFY(!extension.started);
    QVERIFY(!extension.ready);
    QVERIFY(extension.mainLoopTimer.isNull());
    QVERIFY(extension.getLogLines().isEmpty());
    QVERIFY(extension.extensionDetails().isEmpty());
    QVERIFY(!extension.isExtReady());
    QVERIFY(!extension.extData(100, Qt::DisplayRole).isValid());

    // The hooks report through arguments passed by reference. The base must leave them as they
    // came in and cope with the null pointers given here.
    QString toolTip;
    extension.extItemToolTip(ChainSelector, nullptr, nullptr, 100, toolTip);
    QVERIFY(toolTip.isEmpty());
    DHExtCurrentFlags flags;
    extension.extItemCurrent(ChainSelector, nullptr, flags);
    QCOMPARE(int(flags), 0);
    extension.extItemContextMenu(ChainStatus, nullptr, nullptr, 100, nullptr);
    extension.extReserved1();
    extension.extReserved2();
    extension.extReserved3();
    // Calling the main loop entry point on an extension that was never started must neither mark
    // it as started nor emit anything, as the checks below confirm.
    extension.extMainLoop();

    QVERIFY(!extension.started);
    // Counts cannot be negative, so a sum of 0 means that each of the three signals stayed silent.
    QCOMPARE(started.count() + stopped.count() + readyChanged.count(), 0);
}

void TestExtensionInterface::startEmitsOnceAndStopIsSilent()
{
    ProbeExtension extension;
    QSignalSpy started(&extension, &DHExtension::sigExtStarted);
    QSignalSpy stopped(&extension, &DHExtension::sigExtStopped);
    QSignalSpy readyChanged(&extension, &DHExtension::sigExtReadyChanged);

    extension.extStart();
    // The second start finds the extension already started and must not emit sigExtStarted again.
    extension.extStart();
    QVERIFY(extension.started);
    QCOMPARE(started.count(), 1);

    extension.makeReady(true);
    QCOMPARE(readyChanged.count(), 1);
    // Stopping clears both flags but emits neither signal. sigExtStopped comes from a later
    // main-loop tick that finds the extension stopped, and no tick runs in this test, so its count
    // stays 0. The readiness count stays at the 1 from makeReady(true).
    extension.extStop();
    QVERIFY(!extension.started);
    QVERIFY(!extension.ready);
    QVERIFY(!extension.isExtReady());
    QCOMPARE(stopped.count(), 0);
    QCOMPARE(readyChanged.count(), 1);

    extension.extStart(); // a stopped extension can start again
    QCOMPARE(started.count(), 2);
}

void TestExtensionInterface::readinessSignalsOnlyChanges()
{
    ProbeExtension extension;
    QSignalSpy readyChanged(&extension, &DHExtension::sigExtReadyChanged);

    // Readiness starts out false, so setting it to false is no change and emits nothing.
    extension.makeReady(false);
    QCOMPARE(readyChanged.count(), 0);
    extension.makeReady(true);
    extension.makeReady(true);
    QVERIFY(extension.isExtReady());
    extension.makeReady(false);
    // The calls false, true, true, false contain two real changes, so there are two signals. The
    // first argument of each carries the new state, which the next lines check in order.
    QCOMPARE(readyChanged.count(), 2);
    QCOMPARE(readyChanged.at(0).at(0).toBool(), true);
    QCOMPARE(readyChanged.at(1).at(0).toBool(), false);
}

void TestExtensionInterface::mainLoopRunsWhileStartedThenReportsStopped()
{
    ProbeExtension extension(kStepsBeforeStop);
    QSignalSpy stopped(&extension, &DHExtension::sigExtStopped);

    extension.extStart();
    // Arms the first tick; later ones come from the handler re-arming the timer.
    extension.mainLoopTimer->start();
    // The macro keeps the event loop running, which the timer needs in order to fire, and returns
    // as soon as the count is 1. The timeout is only reached on failure. With a limit of 3 steps
    // the stop is reported on the fourth tick.
    QTRY_COMPARE_WITH_TIMEOUT(stopped.count(), 1, kLoopTimeoutMs);

    // The step that stopped the extension re-armed the timer once more; that
    // tick reported the stop and did not re-arm it.
    QCOMPARE(extension.steps, kStepsBeforeStop);
    QVERIFY(!extension.mainLoopTimer->isActive());
    QVERIFY(!extension.started);
}

void TestExtensionInterface::mainLoopTickWhenNotStartedOnlyReportsStopped()
{
    ProbeExtension extension;
    QSignalSpy stopped(&extension, &DHExtension::sigExtStopped);

    // With started still false, the handler goes straight to reporting the stop: it runs no step
    // and leaves the timer idle.
    extension.tick();
    QCOMPARE(stopped.count(), 1);
    QCOMPARE(extension.steps, 0);
    QVERIFY(!extension.mainLoopTimer->isActive());
}

void TestExtensionInterface::mainLoopSurvivesMissingTimer()
{
    ProbeExtension extension;
    // Deleting the timer also removes it from its parent's children, so the probe will not delete
    // it a second time. The guarded pointer turns null by itself, which the next line confirms.
    delete extension.mainLoopTimer.data();
    QVERIFY(extension.mainLoopTimer.isNull());

    extension.extStart();
    // The step must still run although there is no timer to re-arm, so the handler has to check
    // the pointer before using it.
    extension.tick();
    QCOMPARE(extension.steps, 1);
}

void TestExtensionInterface::extMainLoopRunsOneStep()
{
    ProbeExtension extension;
    QSignalSpy stopped(&extension, &DHExtension::sigExtStopped);

    // Calling by name works only while extMainLoop is known to the meta-object system, as a slot
    // or invokable method. Caller and object share a thread, so the call is direct and the step is
    // done when it returns.
    QVERIFY(QMetaObject::invokeMethod(&extension, "extMainLoop"));
    QCOMPARE(extension.steps, 1);
    // Unlike a timer tick, this call neither needs the extension to be started nor arms the timer
    // nor reports a stop.
    QVERIFY(!extension.mainLoopTimer->isActive());
    QCOMPARE(stopped.count(), 0);
}

void TestExtensionInterface::logLinesAreHandedOutAsCopy()
{
    DHExtension extension;
    extension.logLines = QStringList{"first", "second"};

    // The returned list belongs to the caller, so appending to it must not add a line to the
    // extension's own log.
    QStringList copy = extension.getLogLines();
    copy.append("third");
    QCOMPARE(extension.getLogLines(), (QStringList{"first", "second"}));

    extension.clearLogLines();
    QVERIFY(extension.getLogLines().isEmpty());
    // The copy keeps its two original lines plus the appended one, so clearing the extension's log
    // does not reach lists handed out earlier.
    QCOMPARE(copy.size(), 3);
}

FLASH_TEST_MAIN(TestExtensionInterface)
#include "tst_extensioninterface.moc"
