#pragma once
// A bench for one module object, without a bus.
//
// ScriptedModule is the module side: its registers hold what a module
// reports, built in the module's own formats (an AVR module answers its type
// as two little-endian bytes and its bootloader version as text, a PIC module
// its type as one byte plus its address and its versions as two bytes), log
// records behind the index register 0x8F, and scripted answers (busy, NACK,
// silence) per register. It knows nothing of how the PC side decodes.
//
// ModuleBench plays the controller for one KSDevice: each pass asks the
// module object for its next request (serviceStep), exchanges the telegrams
// with the scripted module (the index register first for indexed requests,
// retries within the request's budgets, read-back after a write) and hands
// the final outcome to the request, as the controller does. Every telegram
// is recorded. Passes run on demand, or from a timer in the bench's thread.

#include "ksregister.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QSet>

#include <functional>

class KSDevice;
class QTimer;

// One answer of the module to a telegram. The status uses the outcome
// numbers (0 OK, 1 busy, 2 NACK, 3 CRC error, 4 silence, 5 garbage).
struct BenchAnswer
{
    RegGetStatusTypes status = RegGetOk;
    QByteArray data;

    static BenchAnswer ok(const QByteArray &data = QByteArray()) { return {RegGetOk, data}; }
    static BenchAnswer busy() { return {RegGetBusy, QByteArray()}; }
    static BenchAnswer nack() { return {RegGetNack, QByteArray()}; }
    static BenchAnswer silent() { return {RegGetTimeout, QByteArray()}; }
};

class ScriptedModule
{
public:
    // Log registers a module may answer.
    struct tLogRegisters
    {
        bool head = false;
        bool tail = false;
        bool interval = false;
        quint32 headIndex = 0;
        quint32 tailIndex = 0;
    };

    // An AVR module with the identity registers filled in; missing registers
    // are refused (NACK).
    static ScriptedModule avr(quint8 address, quint16 type);
    // A PIC module (types 0x20 to 0x2F); it has no system type, user area,
    // speed or log registers and stays silent on registers it lacks.
    static ScriptedModule pic(quint8 address, quint8 type);

    quint8 address = 1;
    // Registers as the module answers them (payload of the read reply).
    QMap<quint8, QByteArray> registers;
    // Answer to registers that are not in the map.
    RegGetStatusTypes missingAnswer = RegGetNack;
    // One-shot answers per register, used before the register contents.
    QMap<quint8, QList<BenchAnswer>> script;
    // Answers that stand until changed, used before the register contents.
    QMap<quint8, BenchAnswer> fixed;
    // Records of the primary (0x87) and secondary (0x8B) log by index;
    // an index without a record is refused.
    QMap<quint32, QByteArray> primaryRecords;
    QMap<quint32, QByteArray> secondaryRecords;
    // Registers that accept writes (the index register always does).
    QSet<quint8> writable;

    // ---- Module-side register formats ----------------------------------
    void setAvrBootloaderVersion(const QByteArray &text);        // e.g. "1.05"
    void setAvrFirmwareVersion(quint16 number, const QByteArray &text);
    void setPicBootloaderVersion(quint8 major, quint8 minor);
    void setPicFirmwareVersion(quint8 high, quint8 low);
    void setText(quint8 reg, const QByteArray &text);            // zero-terminated
    void setUInt(quint8 reg, quint32 value, int bytes);          // little-endian
    void setUploadStatus(quint8 status);
    void setLogParameters(quint32 primaryCount, quint32 secondaryCount);
    void setPrimaryLog(const tLogRegisters &log);
    void setSecondaryLog(const tLogRegisters &log);

    // ---- The module's side of one telegram --------------------------------
    BenchAnswer read(quint8 reg);
    BenchAnswer write(quint8 reg, const QByteArray &data);
    quint32 indexRegister() const { return index; }

private:
    bool takeScripted(quint8 reg, BenchAnswer &answer);
    quint32 index = 0; // last value written to 0x8F
};

class ModuleBench : public QObject
{
    Q_OBJECT

public:
    // One telegram and the module's answer.
    struct tTelegram
    {
        bool write = false;
        quint8 reg = 0;
        quint32 index = 0;   // the index register's value for record reads
        QByteArray data;     // payload sent (write) or received (read)
        RegGetStatusTypes answer = RegGetOk;
        int extendedTimeoutMs = 0; // the request's extension of the reply time-out
    };

    static constexpr quint8 kIndexRegister = 0x8F;
    // Bound on retries of a request that ignores time-outs.
    static constexpr int kIgnoredTimeoutLimit = 20;

    ModuleBench(KSDevice *device, const ScriptedModule &module, QObject *parent = nullptr);
    ~ModuleBench() override;

    // One service pass; true when the module object handed out a request.
    bool pass();
    // Runs passes until the condition holds (checked before each pass) or
    // maxPasses have run; returns whether it holds.
    bool runUntil(const std::function<bool()> &condition, int maxPasses);
    void runPasses(int count);

    // Changes the scripted module between passes (any thread).
    void editModule(const std::function<void(ScriptedModule &)> &edit);

    // What was exchanged so far (any thread).
    QList<tTelegram> telegrams() const;
    // Register ids of the reads, in order (index register writes left out).
    QList<quint8> readRegisters() const;
    // Register ids of the requests handed out by the module object, in order.
    QList<quint8> requests() const;
    int passCount() const;
    void clearLog();

public slots:
    // Passes from a timer of the bench's thread, every intervalMs.
    void start(int intervalMs = 1);
    void stop();

private:
    void serve(KSRegister *reg);
    // Exchanges one telegram (with retries within the request's budgets);
    // returns the final answer.
    BenchAnswer exchange(KSRegister *reg, bool write, const QByteArray &payload, quint8 regId,
                         const QString &what);
    void record(const tTelegram &telegram);

    QPointer<KSDevice> device;
    ScriptedModule module;
    mutable QMutex mutex; // guards module, log and counters
    QList<tTelegram> log;
    QList<quint8> handedOut;
    int passes = 0;
    QTimer *timer = nullptr;
};
