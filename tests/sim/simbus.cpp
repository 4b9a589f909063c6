/*
 * Keeps a table of simulated modules by address, passes incoming frames to the module they name
 * and counts what happens on the way. handleFrame() is the centre: it stamps the frame with the
 * bus clock, drops or decodes it, asks the module for an action, logs the telegram and returns the
 * action for the transport to carry out. The other public functions set up modules and faults or
 * read counters and copies of module state. One non-recursive mutex guards this state, so a
 * function that holds it must use the private helpers and not another locking public function.
 */
#include "simbus.h"

#include <QJsonArray>
#include <QMetaMethod>
#include <QMutexLocker>

using namespace SimWire;

namespace {

QString hexBytes(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toHex(' ').toUpper());
}

} // namespace

SimBus::SimBus(QObject *parent)
    : QObject(parent)
{
    m_clock.start();
}

SimBus::~SimBus() = default;

SimModule *SimBus::module(quint8 address) const
{
    // Takes no lock, so the caller must hold m_mutex; taking it here would deadlock the callers
    // that already do. The pointer is good only while the lock is held, since removeModule() may
    // destroy the module afterwards.
    const auto it = m_modules.find(address);
    return it == m_modules.end() ? nullptr : it->second.get();
}

// ---- Modules and faults -----------------------------------------------------------

bool SimBus::addModule(const tSimModuleConfig &config, QString *error)
{
    QMutexLocker locker(&m_mutex);
    if (module(config.address)) {
        if (error)
            *error = QStringLiteral("address %1 is already taken").arg(config.address);
        return false;
    }
    m_modules[config.address] = std::make_unique<SimModule>(config);
    return true;
}

void SimBus::removeModule(quint8 address)
{
    QMutexLocker locker(&m_mutex);
    // The module's faults and transfer records go with it, while m_counts and the log keep what
    // was sent to the address. An address with no module is left alone.
    m_modules.erase(address);
}

void SimBus::clearModules()
{
    QMutexLocker locker(&m_mutex);
    m_modules.clear();
}

QList<quint8> SimBus::addresses() const
{
    QMutexLocker locker(&m_mutex);
    QList<quint8> list;
    for (const auto &entry : m_modules)
        list.append(entry.first);
    return list;
}

bool SimBus::hasModule(quint8 address) const
{
    QMutexLocker locker(&m_mutex);
    return module(address) != nullptr;
}

tSimModuleConfig SimBus::moduleConfig(quint8 address) const
{
    QMutexLocker locker(&m_mutex);
    const SimModule *m = module(address);
    return m ? m->config() : tSimModuleConfig();
}

bool SimBus::addFault(quint8 address, const tSimFault &fault)
{
    QMutexLocker locker(&m_mutex);
    SimModule *m = module(address);
    if (!m)
        return false;
    m->addFault(fault);
    return true;
}

void SimBus::clearFaults(quint8 address)
{
    QMutexLocker locker(&m_mutex);
    if (SimModule *m = module(address))
        m->clearFaults();
}

QList<tSimFault> SimBus::faults(quint8 address) const
{
    QMutexLocker locker(&m_mutex);
    const SimModule *m = module(address);
    return m ? m->faults() : QList<tSimFault>();
}

void SimBus::powerCycle(quint8 address)
{
    QMutexLocker locker(&m_mutex);
    if (SimModule *m = module(address))
        m->powerCycle(m_clock.elapsed());
}

// ---- Counters ---------------------------------------------------------------------

int SimBus::telegramCount(quint8 address, int reg, int type) const
{
    QMutexLocker locker(&m_mutex);
    const auto it = m_counts.constFind(address);
    if (it == m_counts.constEnd())
        return 0;
    int total = 0;
    for (auto entry = it->constBegin(); entry != it->constEnd(); ++entry) {
        // A key holds the register in its upper byte and the type in its lower one: 0xFF05 splits
        // into register 0xFF and type 0x05.
        const int entryReg = entry.key() >> 8;
        const int entryType = entry.key() & 0xFF;
        if ((reg < 0 || reg == entryReg) && (type < 0 || type == entryType))
            total += entry.value();
    }
    return total;
}

QList<tSimTelegram> SimBus::telegramLog() const
{
    QMutexLocker locker(&m_mutex);
    return m_log;
}

int SimBus::framesReceived() const
{
    QMutexLocker locker(&m_mutex);
    return m_frames;
}

int SimBus::damagedFrames() const
{
    QMutexLocker locker(&m_mutex);
    return m_damaged;
}

int SimBus::repliesSent() const
{
    QMutexLocker locker(&m_mutex);
    return m_replies;
}

void SimBus::clearCounters()
{
    // m_lastFrameMs and the counters inside the modules are left as they are, so clearing does not
    // restart the idle time.
    QMutexLocker locker(&m_mutex);
    m_counts.clear();
    m_log.clear();
    m_frames = 0;
    m_damaged = 0;
    m_replies = 0;
    m_floodBytes = 0;
}

qint64 SimBus::floodBytes() const
{
    QMutexLocker locker(&m_mutex);
    return m_floodBytes;
}

void SimBus::addFloodBytes(qint64 bytes)
{
    QMutexLocker locker(&m_mutex);
    m_floodBytes += bytes;
}

qint64 SimBus::idleMs() const
{
    QMutexLocker locker(&m_mutex);
    // Damaged frames reset this time as well, since handleFrame() stamps a frame before it looks
    // at its status.
    return m_clock.elapsed() - m_lastFrameMs;
}

// ---- Transfers --------------------------------------------------------------------

QList<QByteArray> SimBus::records(quint8 address) const
{
    QMutexLocker locker(&m_mutex);
    const SimModule *m = module(address);
    return m ? m->records() : QList<QByteArray>();
}

QStringList SimBus::recordLines(quint8 address) const
{
    QStringList lines;
    // No lock is taken here because records() takes it, and the mutex is not recursive. The lines
    // are made from the returned copy after the lock is released.
    for (const QByteArray &record : records(address))
        lines.append(SimModule::hexLine(record));
    return lines;
}

int SimBus::recordWrites(quint8 address) const
{
    QMutexLocker locker(&m_mutex);
    const SimModule *m = module(address);
    return m ? m->recordWrites() : 0;
}

int SimBus::completedTransfers(quint8 address) const
{
    QMutexLocker locker(&m_mutex);
    const SimModule *m = module(address);
    return m ? m->completedTransfers() : 0;
}

int SimBus::entryAttempts(quint8 address) const
{
    QMutexLocker locker(&m_mutex);
    const SimModule *m = module(address);
    return m ? m->entryAttempts() : 0;
}

QList<QByteArray> SimBus::entryCommands(quint8 address) const
{
    QMutexLocker locker(&m_mutex);
    const SimModule *m = module(address);
    return m ? m->entryCommands() : QList<QByteArray>();
}

int SimBus::lowerCaseAccessCodes(quint8 address) const
{
    QMutexLocker locker(&m_mutex);
    const SimModule *m = module(address);
    return m ? m->lowerCaseAccessCodes() : 0;
}

int SimBus::recordCount(quint8 address) const
{
    QMutexLocker locker(&m_mutex);
    const SimModule *m = module(address);
    return m ? m->recordCount() : -1;
}

int SimBus::uploadStatus(quint8 address) const
{
    QMutexLocker locker(&m_mutex);
    const SimModule *m = module(address);
    return m ? m->uploadStatus() : -1;
}

QString SimBus::appVersion(quint8 address) const
{
    return moduleConfig(address).appVersion;
}

QString SimBus::bootVersion(quint8 address) const
{
    return moduleConfig(address).bootVersion;
}

QJsonObject SimBus::statsJson() const
{
    // One lock for the whole object makes counters and module states belong to the same moment.
    QMutexLocker locker(&m_mutex);
    QJsonObject stats;
    stats.insert(QStringLiteral("frames"), m_frames);
    stats.insert(QStringLiteral("damagedFrames"), m_damaged);
    stats.insert(QStringLiteral("replies"), m_replies);
    stats.insert(QStringLiteral("floodBytes"), double(m_floodBytes));
    QJsonArray modules;
    for (const auto &entry : m_modules) {
        const SimModule *m = entry.second.get();
        QJsonObject obj;
        obj.insert(QStringLiteral("address"), int(entry.first));
        obj.insert(QStringLiteral("type"), QStringLiteral("0x%1").arg(m->config().moduleType, 4, 16, QLatin1Char('0')));
        obj.insert(QStringLiteral("appVersion"), m->config().appVersion);
        obj.insert(QStringLiteral("bootVersion"), m->config().bootVersion);
        obj.insert(QStringLiteral("uploadStatus"), int(m->uploadStatus()));
        obj.insert(QStringLiteral("records"), m->records().size());
        obj.insert(QStringLiteral("recordWrites"), m->recordWrites());
        obj.insert(QStringLiteral("completedTransfers"), m->completedTransfers());
        obj.insert(QStringLiteral("entryAttempts"), m->entryAttempts());
        QJsonObject perRegister;
        // Counts are kept by the destination at arrival, so telegrams sent before a module changed
        // its address do not appear under its new one.
        const QHash<quint16, int> counts = m_counts.value(entry.first);
        QMap<int, int> byRegister;
        // Folds the telegram types together: 3 under 0xFF01 and 2 under 0xFF02 become 5 for
        // register 0xFF.
        for (auto it = counts.constBegin(); it != counts.constEnd(); ++it)
            byRegister[it.key() >> 8] += it.value();
        for (auto it = byRegister.constBegin(); it != byRegister.constEnd(); ++it)
            perRegister.insert(QStringLiteral("0x") + QString::number(it.key(), 16).toUpper().rightJustified(2, QLatin1Char('0')),
                               it.value());
        obj.insert(QStringLiteral("telegrams"), perRegister);
        modules.append(obj);
    }
    stats.insert(QStringLiteral("modules"), modules);
    return stats;
}

// ---- Frames -----------------------------------------------------------------------

void SimBus::log(const tSimTelegram &telegram)
{
    // Runs under the lock taken by handleFrame(). The oldest entry goes before a new one comes in,
    // so the log never exceeds kMaxLogEntries.
    if (m_log.size() >= kMaxLogEntries)
        m_log.removeFirst();
    m_log.append(telegram);
}

tSimAction SimBus::handleFrame(const tSimFrame &frame)
{
    tSimAction action;
    QString trace;
    // Asked once, before the lock, so that building and emitting the trace follow the same answer
    // and no text is formatted when nobody listens.
    const bool tracing = isSignalConnected(QMetaMethod::fromSignal(&SimBus::sigTrace));
    {
        QMutexLocker locker(&m_mutex);
        const qint64 now = m_clock.elapsed();
        m_lastFrameMs = now;
        ++m_frames;
        // Must come before the fields are read, since such a body may be too short to index. These
        // frames raise the counters but reach neither the log nor a module.
        if (frame.status == SimFrameGarbage || frame.status == SimFrameOverrun) {
            ++m_damaged;
            if (tracing)
                trace = QStringLiteral("RX %1 frame of %2 bytes dropped")
                        .arg(frame.status == SimFrameGarbage ? QStringLiteral("short") : QStringLiteral("overlong"))
                        .arg(frame.body.size());
        } else {
            const QByteArray &body = frame.body;
            tSimTelegram telegram;
            telegram.atMs = now;
            telegram.destination = quint8(body.at(kBodyDestination));
            telegram.source = quint8(body.at(kBodySource));
            telegram.type = quint8(body.at(kBodyType));
            telegram.reg = quint8(body.at(kBodyRegister));
            // Leaves out the header and the last two bytes: a body of kBodyPayload + 5 bytes has a
            // payload of 3.
            telegram.payload = body.mid(kBodyPayload, body.size() - kBodyPayload - 2);
            telegram.crcOk = frame.status == SimFrameOk;

            int replyType = -1;
            SimModule *m = module(telegram.destination);
            if (!telegram.crcOk) {
                ++m_damaged;
                // A damaged request is not added to m_counts, yet the module still gets to see it
                // and may choose an action.
                if (m)
                    action = m->handleDamagedRequest(telegram, now, &replyType);
            } else {
                // Counted before the module is asked, so that telegrams to an address with no
                // module count too, and under the address they were sent to.
                m_counts[telegram.destination][quint16((telegram.reg << 8) | telegram.type)] += 1;
                if (m) {
                    const quint8 oldAddress = m->address();
                    // The module's own address counts as free, so setting it again is not a clash.
                    // The lambda calls module() without locking because the lock is held during
                    // handleRequest().
                    auto addressFree = [this, oldAddress](quint8 address) {
                        return address == oldAddress || module(address) == nullptr;
                    };
                    action = m->handleRequest(telegram, now, addressFree, &replyType);
                    if (m->address() != oldAddress) {
                        // Register 0x60 moved the module.
                        auto node = m_modules.extract(oldAddress);
                        // Only the map key changes; the SimModule object stays where it is and m
                        // remains valid. The new address must be free, as insert() does not
                        // replace an entry and the extracted module would be lost.
                        node.key() = m->address();
                        m_modules.insert(std::move(node));
                    }
                }
            }
            if (action.kind == tSimAction::Reply)
                ++m_replies;
            telegram.replyType = action.kind == tSimAction::Reply ? replyType : -1;
            log(telegram);
            if (tracing)
                trace = QStringLiteral("RX %1 -> %2")
                        .arg(hexBytes(body),
                             action.kind == tSimAction::Reply        ? QStringLiteral("TX ") + hexBytes(action.bytes)
                             : action.kind == tSimAction::Disconnect ? QStringLiteral("disconnect")
                             : action.kind == tSimAction::Flood      ? QStringLiteral("flood")
                                                                     : QStringLiteral("no reply"));
        }
    }
    // Emitted after the inner block has released the lock, so that a directly connected slot may
    // call the bus's public functions without a deadlock.
    if (tracing)
        emit sigTrace(trace);
    return action;
}
