// Fuzz target of the port registry's settings loader: arbitrary INI text as
// the communication settings file. Loading never crashes, the settings it
// keeps are in their ranges, and what it saves loads back the same.

#include "fuzzsupport.h"
#include "kspipelisthandler.h"
#include "serialportenumerator.h"

#include <cstddef>
#include <cstdint>

namespace {

struct tSnapshot
{
    QStringList ports;
    QStringList portRecords;
    QStringList collections;
    QStringList collectionPorts;
    QStringList settings;

    bool operator==(const tSnapshot &other) const
    {
        return ports == other.ports && portRecords == other.portRecords
               && collections == other.collections && collectionPorts == other.collectionPorts
               && settings == other.settings;
    }
};

tSnapshot snapshot(KSPipeListHandler &registry)
{
    tSnapshot shot;
    shot.ports = registry.portGetAll(true);
    for (const QString &name : qAsConst(shot.ports)) {
        const tPipeDetails port = registry.portGet(name);
        shot.portRecords << QStringLiteral("%1|%2|%3|%4|%5|%6|%7|%8")
                                .arg(port.getName(), port.getHostAddress())
                                .arg(port.getHostPort())
                                .arg(port.getClientAddress())
                                .arg(port.getClientPort())
                                .arg(port.getProtocol())
                                .arg(port.getTimeout())
                                .arg(port.isSerial());
    }
    // A collection without members has no key to be stored under, so the
    // INI file cannot keep it (one created empty by the user neither); only
    // collections with members are compared.
    const QStringList collections = registry.collectionGetAll();
    for (const QString &collection : collections) {
        const QStringList members = registry.collectionGetPorts(collection);
        if (members.isEmpty())
            continue;
        shot.collections << collection;
        shot.collectionPorts << members.join(QLatin1Char('|'));
    }
    quint8 start = 0;
    quint8 end = 0;
    registry.getSpecificScanRange(start, end);
    shot.settings << QString::number(registry.getAdvancedSettingsEnabled())
                  << QString::number(registry.getSerialportTimeout())
                  << QString::number(registry.getFixedMasterId())
                  << QString::number(registry.getSpecificScan()) << QString::number(start)
                  << QString::number(end) << registry.getPicAccessCode();
    return shot;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool once = [] {
        fuzz::application();
        SerialPortEnumerator::setSuppliedPorts(
            {tSerialPortEntry{QStringLiteral("ttyUSB0"), {}, false, 0, false, 0}});
        return true;
    }();
    (void)once;
    const fuzz::tIniFile ini("Veltrano", "Veltrano", data, size);

    tSnapshot first;
    {
        KSPipeListHandler registry;
        registry.loadSettings();
        FUZZ_CHECK(registry.getSerialportTimeout() >= KSPipeListHandler::kSerialportTimeoutMinMs);
        FUZZ_CHECK(registry.getSerialportTimeout() <= KSPipeListHandler::kSerialportTimeoutMaxMs);
        FUZZ_CHECK(KSPipeListHandler::isValidPicAccessCode(registry.getPicAccessCode()));
        first = snapshot(registry);
        registry.saveSettings();
    }
    KSPipeListHandler reloaded;
    reloaded.loadSettings();
    const tSnapshot second = snapshot(reloaded);
    if (!(second == first)) {
        // Names may hold any byte, NUL included: printed percent-encoded.
        const auto lines = [](const tSnapshot &shot) {
            const QStringList all = shot.ports + shot.portRecords + shot.collections
                                    + shot.collectionPorts + shot.settings;
            return all.join(QLatin1Char('\n')).toUtf8().toPercentEncoding(" |.:\n").replace("\n", "\n  ");
        };
        std::fprintf(stderr, "loaded:\n  %s\nsaved and loaded again:\n  %s\n",
                     lines(first).constData(), lines(second).constData());
    }
    FUZZ_CHECK(second == first);
    return 0;
}
