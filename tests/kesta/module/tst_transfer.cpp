// ctest-label: unit
// The firmware transfer of the module object on the module bench: the AVR and
// PIC telegram sequences byte for byte (entry commands, record count, access
// code, records, status reads and their reply-time-out extensions), entry
// attempts, restart, progress, every upload error with the mode that
// follows, and a module that enters mode 6 on its own.
#include "fwgen.h"
#include "flashtest.h"
#include "ksdevice.h"
#include "modulebench.h"

#include <QSignalSpy>

namespace {

// The two types each fit in one byte, which the PIC side relies on: Rig::module narrows kPicType
// to quint8, while the AVR type goes out as two bytes, 0x31 becoming 31 00.
constexpr quint8 kAvrAddress = 5;
constexpr quint16 kAvrType = 0x31;
constexpr quint8 kPicAddress = 7;
constexpr quint16 kPicType = 0x23;
// Upper bound on the passes Rig::run may take, so a transfer that reaches no end mode makes the
// QVERIFY on run() fail rather than hang the test.
constexpr int kTransferPasses = 500;

// An AVR exchange is expected to use 0xFD, 0xFC, 0xFE and 0xFF, a PIC exchange 0x63, 0x68, 0xFE
// and 0xFF. Records and status are thus shared, and only the entry differs between the two
// families.
constexpr quint8 kRegAccess = 0x63;
constexpr quint8 kRegBootMode = 0x68;
constexpr quint8 kRegCount = 0xFC;
constexpr quint8 kRegEntry = 0xFD;
constexpr quint8 kRegRecord = 0xFE;
constexpr quint8 kRegStatus = 0xFF;

// Reply time-out extensions the transfer asks for.
constexpr int kEntryExt = 2000;
constexpr int kRecordExt = 2000;
// Expected on the status read that follows the last record, and shown as "+5000" in the telegram
// text. Reads between records carry no extension on the AVR side.
constexpr int kAvrLastStatusExt = 5000;
constexpr int kCodeExt = 500;
constexpr int kPicFirstStatusExt = 2000;
// Applies to PIC status reads made after the module has reported 3 or busy. The read that returns
// the 3 itself still goes out without it.
constexpr int kPicBusyStatusExt = 500;
constexpr int kPicLastStatusExt = 2000;

// The code a PIC rig is expected to send as long as setPicAccessCode has not been called.
// uploadErrors derives the lower-case form from it with toLower().
const QByteArray kDefaultCodeBytes = QByteArrayLiteral("KESTAPIC");

// An Intel-HEX data line with its checksum.
// One Intel-HEX line (upper-case digits, valid checksum).
QString hexLine(quint16 address, const QByteArray &data, quint8 type = 0)
{
    // The record type comes first in hexRecord but last in hexLine, where it defaults to 0 for a
    // data record.
    return fwgen::hexRecord(type, address, data);
}

// Eight data bytes at address 0, so kLine2 at address 8 follows without a gap.
const QString kLine1 = hexLine(0x0000, QByteArray::fromHex("0C9434000C945100"));
const QString kLine2 = hexLine(0x0008, QByteArray::fromHex("0C945100"));
const QString kEof = QStringLiteral(":00000001FF");
// The checksum makes the bytes of the record sum to 0 modulo 256: 02 + 00 + 00 + 02 + 00 + 00 =
// 04, and 100 - 04 = FC in hex.
const QString kSegmentZero = QStringLiteral(":020000020000FC");
const QString kKey = QStringLiteral("00112233445566778899AABBCCDDEEFF");

// The payload of an Intel-HEX line as it goes on the wire.
QByteArray payload(const QString &line)
{
    // mid(1) drops the first character whatever it is, so the line must begin with the colon. kEof
    // gives the five bytes 00 00 00 01 FF, which means length, address, type and checksum are all
    // sent, not just the data.
    return QByteArray::fromHex(line.mid(1).toLatin1());
}

tFirmwareData image(quint16 type, int kind, quint16 encoding, const QStringList &lines,
                    int programType = ProgramTypeApplication)
{
    tFirmwareData fw;
    fw.moduleType = type;
    fw.programType = programType;
    fw.encoding = encoding;
    // The key is filled in only for a nonzero encoding. Several tests pass encoding 1 just to get
    // an image without the segment-0 record, so that the number of records equals the number of
    // lines.
    fw.encodingKey = encoding ? kKey : QString();
    fw.versionInfoKind = kind;
    fw.versionText = QStringLiteral("2.00");
    fw.versionNumber = 200;
    fw.hexLines = lines;
    return fw;
}

// Three records on the wire: the segment-0 record in front of two lines.
tFirmwareData plainImage(quint16 type, int kind = VersionInfoString)
{
    return image(type, kind, 0, {kLine1, kEof});
}

// The records an image goes out as.
QList<QByteArray> recordsOf(const tFirmwareData &fw)
{
    QList<QByteArray> out;
    // This restates the rule the device is expected to follow, so the expected lists do not depend
    // on the code under test. The order matters: callers use at(0) as the segment-0 record of a
    // plain image.
    if (fw.encoding == 0)
        out << payload(kSegmentZero);
    for (const QString &line : fw.hexLines)
        out << payload(line);
    return out;
}

// What the bench saw, one line per telegram: W/R, register, data (written,
// or read back), "!status" when the module did not answer OK, "+ms" for the
// request's reply-time-out extension.
QString telegramText(quint8 reg, bool write, const QByteArray &data, int answer, int ext)
{
    // A read of 0xFF that returns 1 with a 2000 ms extension becomes "RFF:01+2000". The register
    // is upper case and padded to two digits, while toHex() leaves the data in lower case.
    QString s = QStringLiteral("%1%2:%3")
                    .arg(write ? QLatin1Char('W') : QLatin1Char('R'))
                    .arg(QString::number(reg, 16).toUpper().rightJustified(2, QLatin1Char('0')))
                    .arg(QString::fromLatin1(data.toHex()));
    // An OK answer and a zero extension add no suffix, so a plain telegram stays short and a
    // difference in either one shows up in a failed comparison.
    if (answer != RegGetOk)
        s += QStringLiteral("!%1").arg(answer);
    if (ext)
        s += QStringLiteral("+%1").arg(ext);
    return s;
}

QStringList telegramTexts(const QList<ModuleBench::tTelegram> &telegrams)
{
    // Comparing text lists lets QCOMPARE print the first telegram that differs, with its register,
    // data, answer and extension in one string.
    QStringList out;
    for (const ModuleBench::tTelegram &t : telegrams)
        out << telegramText(t.reg, t.write, t.data, t.answer, t.extendedTimeoutMs);
    return out;
}

// Builds an expected telegram list.
struct Seq
{
    QStringList lines;
    // Each builder returns the object itself so that calls can be chained in wire order. Here the
    // data is what the device wrote, even when the answer says the module refused it.
    Seq &w(quint8 reg, const QByteArray &data, int ext = 0, int answer = RegGetOk)
    {
        lines << telegramText(reg, true, data, answer, ext);
        return *this;
    }
    Seq &r(quint8 reg, quint8 status, int ext = 0)
    {
        lines << telegramText(reg, false, QByteArray(1, char(status)), RegGetOk, ext);
        return *this;
    }
    // A failed read has no data, so the text has nothing between the colon and the answer. Retries
    // are separate telegrams on the bench, hence the repeat count: a silent module read with 1 + 4
    // attempts needs five entries.
    Seq &fail(quint8 reg, int answer, int ext = 0, int times = 1)
    {
        for (int i = 0; i < times; ++i)
            lines << telegramText(reg, false, QByteArray(), answer, ext);
        return *this;
    }
};

QByteArray statusBytes(quint8 status)
{
    return QByteArray(1, char(status));
}

QByteArray count16(int count)
{
    // Low byte first: 3 becomes 03 00 and 300 becomes 2C 01. The count has to fit in 16 bits,
    // since only two bytes are kept.
    return QByteArray(1, char(count & 0xFF)) + char(count >> 8);
}

QByteArray avrEntry(quint16 type)
{
    // The bare two-byte entry command of kinds 1 and 2. Kind 3 appends more fields, and its rows
    // state the bytes in full or take them from uploadEntryCommand.
    return QByteArray(1, char(type & 0xFF)) + char(type >> 8);
}

// The module's answers to the transfer, per register, in order.
struct tScript
{
    // One entry is used up per telegram, not per request, so a read that is retried four times
    // needs five entries.
    QList<BenchAnswer> status;                 // reads of 0xFF
    // Writes after the listed answers are accepted as usual. A list of {ok, nack} therefore fails
    // just the second write to that register.
    QMap<quint8, QList<BenchAnswer>> writes;   // one-shot answers to writes
    // This is not sent to the bench. uploadErrors reads it and strips the colon from the image
    // before asking for the upload.
    bool badSecondLine = false;                // the image's second record has no ':'
};

// Takes ints so that rows can list plain numbers; each is narrowed to the single status byte, and
// 255 still fits.
QList<BenchAnswer> statuses(std::initializer_list<int> values)
{
    QList<BenchAnswer> out;
    for (int v : values)
        out << BenchAnswer::ok(statusBytes(quint8(v)));
    return out;
}

QList<BenchAnswer> repeated(const BenchAnswer &answer, int times)
{
    QList<BenchAnswer> out;
    for (int i = 0; i < times; ++i)
        out << answer;
    return out;
}

// For answers built from a bare status such as RegGetCrcError, with no data attached.
BenchAnswer answer(RegGetStatusTypes status)
{
    return {status, QByteArray()};
}

// The signals of a transfer, in order, as short texts.
class TransferLog : public QObject
{
public:
    // Passing this as the context object ties the connections to the log, so they end when the log
    // is destroyed before the device.
    explicit TransferLog(KSDevice *d)
    {
        connect(d, &KSDevice::sigDeviceUploadStarted, this, [this](KSDevice *) { lines << "started"; });
        // Progress values go into two lists: lines keeps their order relative to the other
        // signals, while progress can be compared or cleared without touching that order.
        connect(d, &KSDevice::sigDeviceUploadProgress, this, [this](KSDevice *, int p) {
            lines << QStringLiteral("progress:%1").arg(p);
            progress << p;
        });
        connect(d, &KSDevice::sigDeviceUploadEnded, this, [this](KSDevice *, DevUplErrorTypes e) {
            lines << QStringLiteral("ended:%1").arg(int(e));
            ended << int(e);
        });
        // Old mode, new mode and error as numbers: "mode:3>6:0" is a change from mode 3 to mode 6
        // with no error.
        connect(d, &KSDevice::sigDeviceModeChanged, this,
                [this](KSDevice *, DevModes o, DevModes n, DevErrors e) {
                    lines << QStringLiteral("mode:%1>%2:%3").arg(o).arg(n).arg(e);
                });
    }
    QStringList lines;
    QList<int> progress;
    QList<int> ended;
};

// One module on the bench, in mode 3 with its bootloader version known,
// ready to take an upload.
class Rig
{
public:
    Rig(bool pic, const QByteArray &bootloaderReply = QByteArray())
        : address(pic ? kPicAddress : kAvrAddress)
        , type(pic ? kPicType : kAvrType)
        , device(address, type, true, true, QStringLiteral("bench"))
        , bench(&device, module(pic))
        , log(&device)
    {
        // The bootloader version register, as the discovery would have read it.
        KSRegister *bl = device.registerGet(KSDevice::kRegBootloaderVersion);
        // The reply is handed straight to the register, so the bench log holds no telegram for it
        // and the expected lists can start at the entry command. The default is text for AVR and
        // two raw bytes for PIC.
        bl->setReadRequest();
        bl->readResult(RegGetOk,
                       bootloaderReply.isEmpty() ? (pic ? QByteArray("\x05\x01", 2) : "1.05")
                                                 : bootloaderReply,
                       0, true);
        // Forcing mode 3 can itself raise a mode change, so the lines are cleared afterwards. The
        // tests count on "mode:3>6:0" being the first line.
        device.setForcedMode(DevModeNormal);
        log.lines.clear();
    }

    // The writable registers are limited to what the family's transfer uses: access code, boot
    // mode and records for PIC; entry, count and records for AVR.
    static ScriptedModule module(bool pic)
    {
        ScriptedModule m = pic ? ScriptedModule::pic(kPicAddress, quint8(kPicType))
                               : ScriptedModule::avr(kAvrAddress, kAvrType);
        if (pic)
            m.writable << kRegAccess << kRegBootMode << kRegRecord;
        else
            m.writable << kRegEntry << kRegCount << kRegRecord;
        return m;
    }

    void script(const tScript &s)
    {
        // The status list is replaced even when the script leaves it empty. Write answers are set
        // only for the registers the script names, so those left over from an earlier script on
        // the same rig stay in place.
        bench.editModule([&s](ScriptedModule &m) {
            m.script[kRegStatus] = s.status;
            for (auto it = s.writes.cbegin(); it != s.writes.cend(); ++it)
                m.script[it.key()] = it.value();
        });
    }

    // Runs passes until the transfer is over (mode 7, 9 or 11).
    bool run()
    {
        // Modes 7, 9 and 11 all count as the end, so a rig that is used again must first have its
        // new request accepted. requestUpload moves the device to mode 6 at once, which makes this
        // condition false before the passes start.
        return bench.runUntil(
            [this]() {
                const DevModes m = device.getDeviceMode();
                return m == DevModeUploadError || m == DevModeUploadComplete
                       || m == DevModePowerCycleNeeded;
            },
            kTransferPasses);
    }

    QStringList telegrams() const { return telegramTexts(bench.telegrams()); }

    int writesTo(quint8 reg, const QByteArray &data = QByteArray()) const
    {
        // A null array, the default, matches any data. The test is isNull() and not isEmpty(), so
        // an explicitly empty array still matches only writes without data.
        int n = 0;
        for (const ModuleBench::tTelegram &t : bench.telegrams()) {
            if (t.write && t.reg == reg && (data.isNull() || t.data == data))
                ++n;
        }
        return n;
    }

    QList<QByteArray> recordWrites() const
    {
        // Refused and unanswered writes are included as well, because the bench logs what was
        // sent. A record that had to be sent again therefore appears twice.
        QList<QByteArray> out;
        for (const ModuleBench::tTelegram &t : bench.telegrams()) {
            if (t.write && t.reg == kRegRecord)
                out << t.data;
        }
        return out;
    }

    // The declaration order is the construction order: the device needs the address and type, and
    // the bench and the log both need the device. Destruction runs in reverse, so the log and
    // bench go before the device they point to.
    const quint8 address;
    const quint16 type;
    KSDevice device;
    ModuleBench bench;
    TransferLog log;
};

// The expected exchange of a clean AVR transfer of `records` records.
Seq avrClean(const QByteArray &entry, int count, const QList<QByteArray> &records)
{
    // A negative count leaves out the count telegram, which differs from sending a count of 0.
    // With three records the tail reads: status 1, record, status 2, record, status 2, record,
    // status 0.
    Seq s;
    s.w(kRegEntry, entry, kEntryExt);
    if (count >= 0)
        s.w(kRegCount, count16(count));
    for (int i = 0; i < records.size(); ++i) {
        // A record goes out only in reply to a status: 1 asks for the first record and 2 for each
        // further one, so every record is preceded by its own read.
        s.r(kRegStatus, i == 0 ? 1 : 2);
        s.w(kRegRecord, records.at(i), kRecordExt);
    }
    s.r(kRegStatus, 0, kAvrLastStatusExt);
    return s;
}

// The expected exchange of a clean PIC transfer.
Seq picClean(const QByteArray &code, const QList<QByteArray> &records)
{
    Seq s;
    // The explicit length of 2 is needed because the first byte is zero; built from the bare C
    // string the array would be empty.
    s.w(kRegAccess, code, kCodeExt).w(kRegBootMode, QByteArray("\x00\xBB", 2), kCodeExt);
    for (int i = 0; i < records.size(); ++i) {
        // Only the read straight after the entry carries the long extension. PIC has no count
        // telegram, so this read directly follows the boot-mode write.
        s.r(kRegStatus, i == 0 ? 1 : 2, i == 0 ? kPicFirstStatusExt : 0);
        s.w(kRegRecord, records.at(i), kRecordExt);
    }
    s.r(kRegStatus, 0, kPicLastStatusExt);
    return s;
}

// Clean statuses for n records: 1, then 2 for each further one, then 0.
QList<BenchAnswer> cleanStatuses(int n)
{
    // The result has n + 1 entries: for three records 1, 2, 2, 0. Too few entries would leave the
    // last status read without its scripted 0.
    QList<BenchAnswer> out;
    for (int i = 0; i < n; ++i)
        out << BenchAnswer::ok(statusBytes(i == 0 ? 1 : 2));
    out << BenchAnswer::ok(statusBytes(0));
    return out;
}

} // namespace

// QFETCH and addColumn need these types known to the meta-type system. The macro has to stand at
// global scope, outside the unnamed namespace, and before the first use as a column type.
Q_DECLARE_METATYPE(tScript)
Q_DECLARE_METATYPE(BenchAnswer)

class TestTransfer : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this slot once before the others, and calls each slot ending in _data to fill
    // the table for the test of the same name.
    void initTestCase();

    void entryCommandLayout_data();
    void entryCommandLayout();
    void cleanTransferExchange_data();
    void cleanTransferExchange();
    void progressAndSignalOrder_data();
    void progressAndSignalOrder();
    void uploadErrors_data();
    void uploadErrors();
    void failedAvrRecordIsAskedForAgain_data();
    void failedAvrRecordIsAskedForAgain();
    void avrRestartStartsOverWithFreshAttempts();
    void successRestartsDiscovery_data();
    void successRestartsDiscovery();
    void nextTransferReportsProgressAfresh_data();
    void nextTransferReportsProgressAfresh();
    void ownUploadStatusWithoutRequestEndsInMode7_data();
    void ownUploadStatusWithoutRequestEndsInMode7();
    void imageOfAnotherTypeEndsInMode7();
    void accessCodeSetting();
};

void TestTransfer::initTestCase()
{
    // Registration happens before the first Rig is built, so the signal argument types are known
    // by the time a device emits.
    KSRegister::registerMetaTypes();
    KSUpload::registerMetaTypes();
    KSDevice::registerMetaTypes();
    registerFirmwareMetaTypes();
}

void TestTransfer::entryCommandLayout_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("programType");
    QTest::addColumn<int>("encoding");
    QTest::addColumn<QByteArray>("command");

    // Kinds 1 and 2 send the type alone, low byte first. The kind 2 row sets an encoding as well,
    // to show that it does not reach the command.
    QTest::newRow("kind1-type-only") << 1 << 1 << 0 << QByteArray::fromHex("3100");
    QTest::newRow("kind2-type-only") << 2 << 1 << 0x0102 << QByteArray::fromHex("3100");
    QTest::newRow("kind3-plain-3-bytes") << 3 << 1 << 0 << QByteArray::fromHex("310001");
    QTest::newRow("kind3-application") << 3 << 0 << 0 << QByteArray::fromHex("310000");
    // 21 bytes are 2 for the type, 1 for the program type, 2 for the encoding and 16 for the key.
    // The encoding 0x0102 goes out low byte first as 02 01.
    QTest::newRow("kind3-encoded-21-bytes")
        << 3 << 1 << 0x0102
        << QByteArray::fromHex("3100" "01" "0201" "00112233445566778899aabbccddeeff");
}

void TestTransfer::entryCommandLayout()
{
    QFETCH(int, kind);
    QFETCH(int, programType);
    QFETCH(int, encoding);
    QFETCH(QByteArray, command);
    const tFirmwareData fw = image(kAvrType, kind, quint16(encoding), {kEof}, programType);
    // The command is computed from the image alone, so no rig is needed. Both sides are turned
    // into hex to make a mismatch readable.
    QCOMPARE(KSDevice::uploadEntryCommand(fw).toHex(), command.toHex());
}

void TestTransfer::cleanTransferExchange_data()
{
    QTest::addColumn<bool>("pic");
    QTest::addColumn<QByteArray>("bootloader");
    QTest::addColumn<tFirmwareData>("fw");
    QTest::addColumn<tScript>("script");
    QTest::addColumn<QStringList>("expected");

    const tFirmwareData plain = plainImage(kAvrType);
    const QList<QByteArray> plainRecords = recordsOf(plain);
    const QByteArray entry = avrEntry(kAvrType);
    tScript clean;
    // The statuses 1, 2, 2, 0 suit every row with three records, including the encoded one, whose
    // three lines make up for the absent segment-0 record.
    clean.status = cleanStatuses(3);

    // The record count goes out for kind 3 always, for kind 2 from bootloader
    // version 1.05 on, for kind 1 never.
    QTest::newRow("avr-kind2-bl105-count")
        << false << QByteArray("1.05") << plain << clean << avrClean(entry, 3, plainRecords).lines;
    // Together with the row before, this marks the limit: 1.04 gets no count telegram, 1.05 does.
    QTest::newRow("avr-kind2-bl104-no-count")
        << false << QByteArray("1.04") << plain << clean << avrClean(entry, -1, plainRecords).lines;
    // Bootloader 2.00 is past the limit that applies to kind 2, so the absence of the count here
    // can only come from the kind.
    QTest::newRow("avr-kind1-no-count")
        << false << QByteArray("2.00") << plainImage(kAvrType, VersionInfoNonePic) << clean
        << avrClean(entry, -1, plainRecords).lines;
    // The opposite case: bootloader 1.00 is below the limit, yet the count still goes out. The
    // last byte of the entry is the program type, 0 for an application.
    QTest::newRow("avr-kind3-plain")
        << false << QByteArray("1.00") << plainImage(kAvrType, VersionInfoStructure) << clean
        << avrClean(QByteArray::fromHex("310000"), 3, plainRecords).lines;

    // An encoded image goes out without the segment-0 record.
    const tFirmwareData encoded
        = image(kAvrType, VersionInfoStructure, 0x0102, {kLine1, kLine2, kEof},
                ProgramTypeBootloader);
    // The expected entry comes from the same function the device offers, so this row checks that
    // the command is sent; entryCommandLayout checks its bytes.
    QTest::newRow("avr-kind3-encoded")
        << false << QByteArray("1.00") << encoded << clean
        << avrClean(KSDevice::uploadEntryCommand(encoded), 3, recordsOf(encoded)).lines;

    // Busy: a status 3 and busy replies beyond the request's busy budget
    // (1 + 9 telegrams) are read again without extension.
    tScript busy;
    // The ten busy answers use up one whole read request. The device has to issue another, which
    // gets the 2 and lets the second record go out; with nine, the retries of a single request
    // would have sufficed.
    busy.status = statuses({1, 3}) + repeated(BenchAnswer::busy(), 10) + statuses({2, 2, 0});
    Seq busySeq;
    busySeq.w(kRegEntry, entry, kEntryExt).w(kRegCount, count16(3));
    busySeq.r(kRegStatus, 1).w(kRegRecord, plainRecords.at(0), kRecordExt);
    // The status 3 sends no record. The first record is not repeated either, since the 2 that
    // follows asks for the next one.
    busySeq.r(kRegStatus, 3).fail(kRegStatus, RegGetBusy, 0, 10).r(kRegStatus, 2);
    busySeq.w(kRegRecord, plainRecords.at(1), kRecordExt);
    busySeq.r(kRegStatus, 2).w(kRegRecord, plainRecords.at(2), kRecordExt);
    busySeq.r(kRegStatus, 0, kAvrLastStatusExt);
    QTest::newRow("avr-busy") << false << QByteArray("1.05") << plain << busy << busySeq.lines;

    // The entry is repeated while the bootloader stays idle; the record count
    // only follows the first one.
    tScript retried;
    // The answers are 0, 0, 1, 2, 2, 0, so the entry goes out three times and the third is taken.
    retried.status = statuses({0, 0}) + cleanStatuses(3);
    Seq retriedSeq;
    retriedSeq.w(kRegEntry, entry, kEntryExt).w(kRegCount, count16(3)).r(kRegStatus, 0);
    retriedSeq.w(kRegEntry, entry, kEntryExt).r(kRegStatus, 0);
    // The clean sequence supplies the third entry, with -1 because the count has already been
    // sent.
    retriedSeq.lines += avrClean(entry, -1, plainRecords).lines;
    QTest::newRow("avr-entry-repeated") << false << QByteArray("1.05") << plain << retried
                                        << retriedSeq.lines;

    const tFirmwareData pic = plainImage(kPicType, VersionInfoNonePic);
    const QList<QByteArray> picRecords = recordsOf(pic);
    QTest::newRow("pic-clean") << true << QByteArray() << pic << clean
                               << picClean(kDefaultCodeBytes, picRecords).lines;

    tScript picBusy;
    // The answers are those of the AVR busy row, so the two rows differ in the entry and in the
    // extensions alone.
    picBusy.status = statuses({1, 3}) + repeated(BenchAnswer::busy(), 10) + statuses({2, 2, 0});
    Seq picBusySeq;
    picBusySeq.w(kRegAccess, kDefaultCodeBytes, kCodeExt)
        .w(kRegBootMode, QByteArray("\x00\xBB", 2), kCodeExt);
    picBusySeq.r(kRegStatus, 1, kPicFirstStatusExt).w(kRegRecord, picRecords.at(0), kRecordExt);
    // After the 3, the busy reads and the one that finally returns 2 carry the 500 ms extension.
    // The read after the next record is back to none.
    picBusySeq.r(kRegStatus, 3)
        .fail(kRegStatus, RegGetBusy, kPicBusyStatusExt, 10)
        .r(kRegStatus, 2, kPicBusyStatusExt);
    picBusySeq.w(kRegRecord, picRecords.at(1), kRecordExt);
    picBusySeq.r(kRegStatus, 2).w(kRegRecord, picRecords.at(2), kRecordExt);
    picBusySeq.r(kRegStatus, 0, kPicLastStatusExt);
    QTest::newRow("pic-busy") << true << QByteArray() << pic << picBusy << picBusySeq.lines;

    // The outcomes of the access-code and bootload-mode writes are not
    // examined; an idle answer repeats both.
    tScript refused;
    // Each register gets a single refusal, so the repeated pair is accepted. The device reads the
    // status even though both writes failed, and the 0 it finds is what triggers the repeat.
    refused.writes[kRegAccess] = {BenchAnswer::nack()};
    refused.writes[kRegBootMode] = {BenchAnswer::nack()};
    refused.status = statuses({0}) + cleanStatuses(3);
    Seq refusedSeq;
    refusedSeq.w(kRegAccess, kDefaultCodeBytes, kCodeExt, RegGetNack)
        .w(kRegBootMode, QByteArray("\x00\xBB", 2), kCodeExt, RegGetNack)
        .r(kRegStatus, 0, kPicFirstStatusExt);
    // The repeated attempt starts from the beginning, so its first status read has the long
    // extension again.
    refusedSeq.lines += picClean(kDefaultCodeBytes, picRecords).lines;
    QTest::newRow("pic-code-refused-then-repeated")
        << true << QByteArray() << pic << refused << refusedSeq.lines;
}

void TestTransfer::cleanTransferExchange()
{
    QFETCH(bool, pic);
    QFETCH(QByteArray, bootloader);
    QFETCH(tFirmwareData, fw);
    QFETCH(tScript, script);
    QFETCH(QStringList, expected);

    Rig rig(pic, bootloader);
    rig.script(script);
    // An accepted request sends nothing by itself; the telegrams start with the passes that run()
    // makes.
    QVERIFY(rig.device.requestUpload(fw));
    QVERIFY(rig.run());
    QCOMPARE(rig.telegrams(), expected);
    QCOMPARE(rig.device.getDeviceMode(), DevModeUploadComplete);
    // The device error stays DevErrUpload after a success too. Success is told from failure by the
    // mode and by UplNoError.
    QCOMPARE(rig.device.getDeviceError(), DevErrUpload);
    QCOMPARE(rig.device.getUploadError(), UplNoError);
    QCOMPARE(rig.log.ended, QList<int>{UplNoError});
    // The image is gone with the end of the transfer.
    QCOMPARE(rig.device.getUploadDetails().moduleType, quint16(0));
}

void TestTransfer::progressAndSignalOrder_data()
{
    QTest::addColumn<bool>("pic");
    QTest::addColumn<tFirmwareData>("fw");
    QTest::addColumn<QList<int>>("progress");

    // Seven lines with a nonzero encoding give exactly seven records. Percentages are cut, not
    // rounded: 4 of 7 is 57.1 and gives 57, 6 of 7 is 85.7 and gives 85.
    const QStringList seven{kLine1, kLine2, kLine1, kLine2, kLine1, kLine2, kEof};
    QTest::newRow("avr-3-records") << false << plainImage(kAvrType) << QList<int>{33, 66, 100};
    QTest::newRow("pic-3-records")
        << true << plainImage(kPicType, VersionInfoNonePic) << QList<int>{33, 66, 100};
    QTest::newRow("avr-7-records") << false << image(kAvrType, VersionInfoString, 1, seven)
                                   << QList<int>{14, 28, 42, 57, 71, 85, 100};
    QTest::newRow("avr-1-record")
        << false << image(kAvrType, VersionInfoString, 1, {kEof}) << QList<int>{100};
}

void TestTransfer::progressAndSignalOrder()
{
    QFETCH(bool, pic);
    QFETCH(tFirmwareData, fw);
    QFETCH(QList<int>, progress);

    Rig rig(pic);
    tScript s;
    // One progress value is expected per record, so the length of that list also fixes how many
    // statuses the module has to give.
    s.status = cleanStatuses(progress.size());
    rig.script(s);
    QVERIFY(rig.device.requestUpload(fw));
    QVERIFY(rig.run());
    QCOMPARE(rig.log.progress, progress);

    // Mode 8 is entered before the first progress value, and "ended" comes before the change to
    // mode 9. A receiver of the end signal is thus told before the mode change.
    QStringList expected{"mode:3>6:0", "started", "mode:6>8:9"};
    for (int p : progress)
        expected << QStringLiteral("progress:%1").arg(p);
    expected << "ended:0"
             << "mode:8>9:9";
    QCOMPARE(rig.log.lines, expected);
    QCOMPARE(rig.recordWrites(), recordsOf(fw));
}

void TestTransfer::uploadErrors_data()
{
    QTest::addColumn<bool>("pic");
    QTest::addColumn<tScript>("script");
    QTest::addColumn<int>("uploadError");
    QTest::addColumn<int>("entryWrites");  // AVR entry commands, PIC upper-case codes
    QTest::addColumn<int>("recordWrites"); // telegrams to 0xFE
    QTest::addColumn<int>("statusReads");  // telegrams reading 0xFF

    auto row = [](const char *name, bool pic, tScript s, int e, int entries, int records,
                  int reads) {
        QTest::newRow(name) << pic << s << e << entries << records << reads;
    };
    auto withStatus = [](QList<BenchAnswer> status) {
        tScript s;
        s.status = status;
        return s;
    };
    auto withWrite = [](quint8 reg, QList<BenchAnswer> answers, QList<BenchAnswer> status) {
        tScript s;
        s.writes[reg] = answers;
        s.status = status;
        return s;
    };
    // The module asks for two records. The first is the segment-0 record and goes out; the second
    // is the damaged line, so the transfer stops after one write and two reads.
    tScript badLine = withStatus(statuses({1, 2}));
    badLine.badSecondLine = true;

    // AVR: every failure ends in mode 11.
    row("avr-entry-refused", false, withWrite(kRegEntry, {BenchAnswer::nack()}, {}), 3, 1, 0, 0);
    // The entry write has the request's retries: 1 + 4 telegrams.
    row("avr-entry-silent", false, withWrite(kRegEntry, repeated(BenchAnswer::silent(), 5), {}), 3,
        5, 0, 0);
    // The first entry and three repeats each meet an idle answer, which makes four entries and
    // four reads before the transfer gives up with error 3.
    row("avr-entry-not-taken", false, withStatus(statuses({0, 0, 0, 0})), 3, 4, 0, 4);
    row("avr-count-refused", false, withWrite(kRegCount, {BenchAnswer::nack()}, {}), 4, 1, 0, 0);
    // A failed status read has spent the request's retries: 1 + 4 telegrams
    // for a time-out, CRC or communication error; a refusal is final.
    row("avr-status-silent", false, withStatus(repeated(BenchAnswer::silent(), 5)), 2, 1, 0, 5);
    row("avr-status-crc", false, withStatus(repeated(answer(RegGetCrcError), 5)), 2, 1, 0, 5);
    row("avr-status-com", false, withStatus(repeated(answer(RegGetComError), 5)), 2, 1, 0, 5);
    row("avr-status-nack", false, withStatus({BenchAnswer::nack()}), 2, 1, 0, 1);
    // An OK answer without a byte in it counts as a failed status read and gives the same error 2
    // as no answer.
    row("avr-status-empty", false, withStatus({BenchAnswer::ok()}), 2, 1, 0, 1);
    row("avr-status-4", false, withStatus(statuses({4})), 2, 1, 0, 1);
    row("avr-status-6", false, withStatus(statuses({6})), 2, 1, 0, 1);
    row("avr-status-255", false, withStatus(statuses({255})), 2, 1, 0, 1);
    // All three records are written, but the transfer is not complete until the module reports 0.
    // The eight reads are three good ones and the five attempts of the last.
    row("avr-silent-after-last-record", false,
        withStatus(statuses({1, 2, 2}) + repeated(BenchAnswer::silent(), 5)), 2, 1, 3, 8);
    // A 0 means success only after the last record. Here it comes with one of three records still
    // to go and gives error 10.
    row("avr-idle-mid-transfer", false, withStatus(statuses({1, 2, 0})), 10, 1, 2, 3);
    row("avr-line-without-colon", false, badLine, 1, 1, 1, 2);

    // PIC: mode 11, then the access code once more in lower case.
    row("pic-not-taken", true, withStatus(statuses({0, 0, 0, 0})), 7, 4, 0, 4);
    row("pic-status-silent", true, withStatus(repeated(BenchAnswer::silent(), 5)), 6, 1, 0, 5);
    row("pic-status-nack", true, withStatus({BenchAnswer::nack()}), 6, 1, 0, 1);
    row("pic-status-empty", true, withStatus({BenchAnswer::ok()}), 6, 1, 0, 1);
    row("pic-status-4", true, withStatus(statuses({4})), 6, 1, 0, 1);
    // On AVR a status 5 restarts the transfer; on PIC it is treated like any other unexpected
    // status and gives error 6.
    row("pic-status-5-no-restart", true, withStatus(statuses({1, 5})), 6, 1, 1, 2);
    // A refused record ends a PIC transfer with error 8, whereas an AVR transfer goes on and waits
    // for the module to ask again.
    row("pic-record-refused", true, withWrite(kRegRecord, {BenchAnswer::nack()}, statuses({1})), 8,
        1, 1, 1);
    // A record is sent once: no retry after a lost reply.
    row("pic-record-silent", true, withWrite(kRegRecord, {BenchAnswer::silent()}, statuses({1})),
        8, 1, 1, 1);
    row("pic-idle-mid-transfer", true, withStatus(statuses({1, 2, 0})), 10, 1, 2, 3);
    row("pic-line-without-colon", true, badLine, 1, 1, 1, 2);
}

void TestTransfer::uploadErrors()
{
    QFETCH(bool, pic);
    QFETCH(tScript, script);
    QFETCH(int, uploadError);
    QFETCH(int, entryWrites);
    QFETCH(int, recordWrites);
    QFETCH(int, statusReads);

    Rig rig(pic);
    tFirmwareData fw = plainImage(rig.type, pic ? VersionInfoNonePic : VersionInfoString);
    if (script.badSecondLine)
        fw.hexLines[0] = kLine1.mid(1); // the second record, after the segment-0 one
    rig.script(script);
    QVERIFY(rig.device.requestUpload(fw));
    QVERIFY(rig.run());

    QCOMPARE(rig.device.getDeviceMode(), DevModePowerCycleNeeded);
    QCOMPARE(rig.device.getDeviceError(), DevErrUpload);
    QCOMPARE(int(rig.device.getUploadError()), uploadError);
    QCOMPARE(rig.log.ended, QList<int>{uploadError});
    QCOMPARE(rig.log.lines.first(), QStringLiteral("mode:3>6:0"));
    QCOMPARE(rig.log.lines.at(1), QStringLiteral("started"));
    // The last two lines are the end signal and the mode change. The old mode is 8 once a record
    // has been written and 6 if the failure came during the entry.
    QCOMPARE(rig.log.lines.mid(rig.log.lines.size() - 2),
             (QStringList{QStringLiteral("ended:%1").arg(uploadError),
                          QStringLiteral("mode:%1>11:9").arg(recordWrites ? 8 : 6)}));

    const QList<ModuleBench::tTelegram> telegrams = rig.bench.telegrams();
    int reads = 0;
    // Counts telegrams, so retries and failed reads are included; that is why the silent rows
    // expect 5.
    for (const ModuleBench::tTelegram &t : telegrams)
        reads += (!t.write && t.reg == kRegStatus) ? 1 : 0;
    QCOMPARE(reads, statusReads);
    QCOMPARE(rig.writesTo(kRegRecord), recordWrites);
    const QByteArray lowerCode = kDefaultCodeBytes.toLower();
    if (pic) {
        // Matching on the upper-case data keeps the final lower-case write out of the count, which
        // would otherwise be one too high.
        QCOMPARE(rig.writesTo(kRegAccess, kDefaultCodeBytes), entryWrites);
        QCOMPARE(rig.writesTo(kRegBootMode), entryWrites);
        // The lower-case code is the last telegram, once; then nothing more.
        QCOMPARE(rig.writesTo(kRegAccess, lowerCode), 1);
        QCOMPARE(telegramTexts({telegrams.last()}).first(),
                 telegramText(kRegAccess, true, lowerCode, RegGetOk, kCodeExt));
        QCOMPARE(rig.device.getUploadState(), int(KSDevice::kUplStateDone));
    } else {
        QCOMPARE(rig.writesTo(kRegEntry), entryWrites);
        QCOMPARE(rig.writesTo(kRegAccess), 0);
    }
    // The records before a failure were written as the image states them.
    const QList<QByteArray> written = rig.recordWrites();
    // The written records must be the first ones of the image, in order. For the damaged line just
    // the segment-0 record is compared, so the payload of the line without a colon is not reached.
    for (int i = 0; i < written.size(); ++i)
        QCOMPARE(written.at(i).toHex(), recordsOf(fw).at(i).toHex());
    QCOMPARE(rig.device.getUploadDetails().moduleType, quint16(0));
}

void TestTransfer::failedAvrRecordIsAskedForAgain_data()
{
    QTest::addColumn<BenchAnswer>("failure");
    QTest::newRow("refused") << BenchAnswer::nack();
    QTest::newRow("silent") << BenchAnswer::silent();
    QTest::newRow("crc") << answer(RegGetCrcError);
    QTest::newRow("busy") << BenchAnswer::busy();
}

void TestTransfer::failedAvrRecordIsAskedForAgain()
{
    QFETCH(BenchAnswer, failure);
    Rig rig(false);
    tScript s;
    // The first record is accepted, the second fails once, and the writes after that are accepted
    // again.
    s.writes[kRegRecord] = {BenchAnswer::ok(), failure};
    // The bootloader asks for the second record again.
    s.status = statuses({1, 2, 2, 2, 0});
    // The answers 1, 2, 2, 2, 0 lead to records 0, 1, 1 and 2. If the failed write moved the
    // device on to the next record, record 1 would be missing from the module.
    rig.script(s);
    const tFirmwareData fw = plainImage(kAvrType);
    const QList<QByteArray> records = recordsOf(fw);
    QVERIFY(rig.device.requestUpload(fw));
    QVERIFY(rig.run());

    QCOMPARE(rig.device.getDeviceMode(), DevModeUploadComplete);
    // Sent once per request (no retries), then again when asked for.
    QCOMPARE(rig.recordWrites(),
             (QList<QByteArray>{records.at(0), records.at(1), records.at(1), records.at(2)}));
    // The failed write counted nothing.
    QCOMPARE(rig.log.progress, (QList<int>{33, 66, 100}));
}

void TestTransfer::avrRestartStartsOverWithFreshAttempts()
{
    Rig rig(false);
    tScript s;
    // Two idle answers use two of the three entry attempts; after one record
    // the bootloader restarts (5); three idle answers then still leave the
    // transfer going, since a restart gives three attempts again.
    s.status = statuses({0, 0, 1, 5, 0, 0, 0}) + cleanStatuses(3);
    rig.script(s);
    const tFirmwareData fw = plainImage(kAvrType);
    const QList<QByteArray> records = recordsOf(fw);
    QVERIFY(rig.device.requestUpload(fw));
    QVERIFY(rig.run());

    QCOMPARE(rig.device.getDeviceMode(), DevModeUploadComplete);
    // Before the restart the answers 0, 0, 1 take three entries; after it 0, 0, 0, 1 take four.
    // Without fresh attempts the second group would have exceeded the limit.
    QCOMPARE(rig.writesTo(kRegEntry), 3 + 4);
    // The record count follows the first entry and the first after the restart.
    QCOMPARE(rig.writesTo(kRegCount), 2);
    // The restart goes back to the first record, so it appears once from before the restart and
    // once in the full set after it.
    QCOMPARE(rig.recordWrites(), QList<QByteArray>{records.at(0)} + records);
    // 33 again after the restart is not repeated.
    QCOMPARE(rig.log.progress, (QList<int>{33, 66, 100}));
    // A restart belongs to the same transfer, so it brings no second "started" and no early
    // "ended".
    QCOMPARE(rig.log.lines.count("started"), 1);
    QCOMPARE(rig.log.ended, QList<int>{UplNoError});
}

void TestTransfer::successRestartsDiscovery_data()
{
    QTest::addColumn<bool>("pic");
    QTest::newRow("avr") << false;
    QTest::newRow("pic") << true;
}

void TestTransfer::successRestartsDiscovery()
{
    QFETCH(bool, pic);
    Rig rig(pic);
    tScript s;
    s.status = cleanStatuses(3);
    rig.script(s);
    QVERIFY(rig.device.requestUpload(
        plainImage(rig.type, pic ? VersionInfoNonePic : VersionInfoString)));
    QVERIFY(rig.run());
    // Clears the transfer's own telegrams, so that the request lists below hold the discovery
    // alone.
    rig.bench.clearLog();
    // Mode 9 rests one pass, then the discovery reads the new versions.
    QVERIFY(!rig.bench.pass());
    QCOMPARE(rig.device.getDeviceMode(), DevModeAnalyzeType);
    QCOMPARE(rig.device.getUploadError(), UplNoError);
    QVERIFY(rig.bench.pass());
    // The discovery begins with the module type and reads the bootloader version on the following
    // pass, since an upload may have changed both.
    QCOMPARE(rig.bench.requests(), QList<quint8>{KSDevice::kRegModuleType});
    QVERIFY(rig.bench.pass());
    QCOMPARE(rig.bench.requests().last(), quint8(KSDevice::kRegBootloaderVersion));
}

void TestTransfer::nextTransferReportsProgressAfresh_data()
{
    QTest::addColumn<bool>("pic");
    QTest::newRow("avr") << false;
    QTest::newRow("pic") << true;
}

void TestTransfer::nextTransferReportsProgressAfresh()
{
    QFETCH(bool, pic);
    Rig rig(pic);
    const tFirmwareData fw = image(rig.type, pic ? VersionInfoNonePic : VersionInfoString, 1,
                                   {kEof});
    // A single record makes 100 the only progress value. If the last value reported in the first
    // round were kept, the second 100 would be taken as a repeat and not be signalled.
    for (int round = 0; round < 2; ++round) {
        tScript s;
        s.status = cleanStatuses(1);
        // The first round used up the scripted statuses, so they are set again, and the mode is
        // forced back to 3 because the round ended in mode 9.
        rig.script(s);
        rig.device.setForcedMode(DevModeNormal);
        rig.log.progress.clear();
        QVERIFY(rig.device.requestUpload(fw));
        QVERIFY(rig.run());
        QCOMPARE(rig.device.getDeviceMode(), DevModeUploadComplete);
        QCOMPARE(rig.log.progress, QList<int>{100});
    }
}

void TestTransfer::ownUploadStatusWithoutRequestEndsInMode7_data()
{
    QTest::addColumn<bool>("pic");
    QTest::addColumn<bool>("afterFailure");
    QTest::newRow("avr-no-request") << false << false;
    QTest::newRow("pic-no-request") << true << false;
    QTest::newRow("avr-after-failed-transfer") << false << true;
    QTest::newRow("pic-after-failed-transfer") << true << true;
}

void TestTransfer::ownUploadStatusWithoutRequestEndsInMode7()
{
    QFETCH(bool, pic);
    QFETCH(bool, afterFailure);
    Rig rig(pic);
    const tFirmwareData fw = plainImage(rig.type, pic ? VersionInfoNonePic : VersionInfoString);
    if (afterFailure) {
        tScript s;
        // An unexpected status makes the first transfer fail on its first read, which leaves the
        // device in mode 11 with its image dropped.
        s.status = statuses({4});
        rig.script(s);
        QVERIFY(rig.device.requestUpload(fw));
        QVERIFY(rig.run());
        QCOMPARE(rig.device.getDeviceMode(), DevModePowerCycleNeeded);
        // Mode 11 keeps reading the upload status register.
        rig.bench.editModule([](ScriptedModule &m) { m.script.clear(); });
        rig.bench.clearLog();
        QVERIFY(rig.bench.pass());
        QCOMPARE(rig.bench.requests(), QList<quint8>{kRegStatus});
        QCOMPARE(rig.device.getDeviceMode(), DevModePowerCycleNeeded);
    }
    // In the afterFailure rows the first transfer has already logged "started" and "ended", which
    // would break the checks for their absence below.
    rig.log.lines.clear();
    rig.log.ended.clear();
    rig.bench.clearLog();

    // The module's own upload status register reads 1: mode 6 with nothing
    // requested. In mode 3 it is polled; in mode 11 read on every pass.
    rig.bench.editModule([](ScriptedModule &m) { m.setUploadStatus(1); });
    // The limit of 50 passes leaves room for mode 3, where the status register is polled and not
    // read on every pass.
    QVERIFY(rig.bench.runUntil([&]() { return rig.device.getDeviceMode() == DevModeUploadStart; },
                               50));
    QCOMPARE(rig.device.getUploadState(), int(KSDevice::kUplStateStart));
    rig.bench.editModule([](ScriptedModule &m) { m.setUploadStatus(0); });
    rig.bench.clearLog();

    // The next pass starts the transfer from the start, which finds no image.
    QVERIFY(!rig.bench.pass());
    // With no image the transfer ends in mode 7, not 11: the module has not been sent an entry
    // command, as the empty telegram list confirms.
    QCOMPARE(rig.device.getDeviceMode(), DevModeUploadError);
    QCOMPARE(rig.device.getDeviceError(), DevErrUpload);
    QCOMPARE(rig.device.getUploadError(), UplPackageError);
    QCOMPARE(rig.device.getUploadState(), int(KSDevice::kUplStateStart));
    QVERIFY(rig.bench.telegrams().isEmpty());
    // Neither signal is sent, so a receiver that pairs "started" with "ended" does not see half a
    // transfer.
    QVERIFY(!rig.log.lines.contains("started"));
    QVERIFY(rig.log.ended.isEmpty());

    // Mode 7 takes a new upload, which runs.
    tScript s;
    s.status = cleanStatuses(3);
    rig.script(s);
    QVERIFY(rig.device.requestUpload(fw));
    QVERIFY(rig.run());
    QCOMPARE(rig.device.getDeviceMode(), DevModeUploadComplete);
    // The log was cleared before the pass without an image, so the list holds the records of the
    // new upload alone.
    QCOMPARE(rig.recordWrites(), recordsOf(fw));
}

void TestTransfer::imageOfAnotherTypeEndsInMode7()
{
    Rig rig(false);
    // The image matches the type known at this point, so the request is accepted; the mismatch
    // arises only afterwards.
    QVERIFY(rig.device.requestUpload(plainImage(kAvrType)));
    // The module reports another type before the transfer starts: the image
    // is dropped.
    KSRegister *type = rig.device.registerGet(KSDevice::kRegModuleType);
    type->setReadRequest();
    // The bytes 32 00 are type 0x0032, low byte first, against the 0x31 of the image.
    type->readResult(RegGetOk, QByteArray::fromHex("3200"), 0, true);
    // Losing the image does not change the mode. The device stays in mode 6 until the next pass
    // tries to start the transfer and finds nothing to send.
    QCOMPARE(rig.device.getDeviceMode(), DevModeUploadStart);
    rig.log.lines.clear();

    QVERIFY(!rig.bench.pass());
    QCOMPARE(rig.device.getDeviceMode(), DevModeUploadError);
    QCOMPARE(rig.device.getUploadError(), UplPackageError);
    // The exact list also shows that "started" and "ended" are absent.
    QCOMPARE(rig.log.lines, QStringList{"mode:6>7:9"});
    QVERIFY(rig.bench.telegrams().isEmpty());
}

void TestTransfer::accessCodeSetting()
{
    Rig rig(true);
    // Only eight upper-case letters are taken.
    QVERIFY(!rig.device.setPicAccessCode(QStringLiteral("short")));
    // This and the next value have the right length of eight, so they are refused for their
    // characters: lower case here, digits in the other.
    QVERIFY(!rig.device.setPicAccessCode(QStringLiteral("lowercas")));
    QVERIFY(!rig.device.setPicAccessCode(QStringLiteral("ABCD1234")));
    QVERIFY(rig.device.setPicAccessCode(QStringLiteral("ZXCVBNMQ")));
    tScript s;
    // A failing transfer is used because only a failure sends the lower-case code, so both forms
    // of the new code can be seen in one run.
    s.status = statuses({4});
    rig.script(s);
    QVERIFY(rig.device.requestUpload(plainImage(kPicType, VersionInfoNonePic)));
    QVERIFY(rig.run());
    QCOMPARE(rig.writesTo(kRegAccess, "ZXCVBNMQ"), 1);
    QCOMPARE(rig.writesTo(kRegAccess, "zxcvbnmq"), 1);
    // The total of two shows that the default code was not sent alongside the new one.
    QCOMPARE(rig.writesTo(kRegAccess), 2);
}

// The moc output is included below because the class with Q_OBJECT is defined in this source file
// and not in a header.
FLASH_TEST_MAIN(TestTransfer)
#include "tst_transfer.moc"
