// flash-fuzz-seeds <folder>: writes the seed corpora of the fuzz targets,
// one sub-folder per target, from our own generators: firmware packages and
// plain Intel-HEX images from fwgen, reply frames from the simulator's codec,
// and settings files in the form the program writes them.

#include "fwgen.h"
#include "simframecodec.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <cstdio>

namespace {

// Telegram target input: flags, address, register, type, payload length,
// payload, then length-prefixed chunks.
QByteArray telegramInput(quint8 flags, quint8 devId, quint8 regId, quint8 msgType,
                         const QByteArray &payload, const QList<QByteArray> &chunks)
{
    // The order must match how fuzz_telegram takes its input apart. It masks the payload length
    // with 7, so a longer payload would be cut there and its remaining bytes read as chunk
    // lengths.
    QByteArray input;
    input.append(char(flags)).append(char(devId)).append(char(regId)).append(char(msgType));
    input.append(char(payload.size())).append(payload);
    // Each length is a single byte, so a chunk may hold at most 255 bytes. One of 260 would be
    // announced as 4, and the target would take its fifth byte for the next length.
    for (const QByteArray &chunk : chunks)
        input.append(char(chunk.size())).append(chunk);
    return input;
}

// Splits bytes into chunks of at most size bytes.
QList<QByteArray> pieces(const QByteArray &bytes, int size)
{
    QList<QByteArray> chunks;
    // size must be positive, or i never advances. mid() clips at the end, so 10 bytes in pieces of
    // 4 give 4, 4 and 2; empty input gives no chunks.
    for (int i = 0; i < bytes.size(); i += size)
        chunks << bytes.mid(i, size);
    return chunks;
}

// Opening with WriteOnly truncates, so a second run replaces the old seed. A short write counts as
// a failure just like a file that does not open; both are reported here and left to the caller to
// add up.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    return true;
}

QByteArray joined(const QStringList &lines)
{
    // The last line gets its line end separately, because join() puts one only between lines.
    // Latin-1 keeps one byte per character, so the lines must not hold characters outside it.
    return lines.join(QStringLiteral("\r\n")).toLatin1() + "\r\n";
}

fwgen::tImageSpec smallImage(quint16 type, int programType, const char *version, const char *build,
                             fwgen::ImageKinds kind)
{
    fwgen::tImageSpec spec;
    spec.moduleType = type;
    spec.programType = programType;
    spec.version = QLatin1String(version);
    spec.build = QLatin1String(build);
    spec.kind = kind;
    spec.dataRecords = 6;
    spec.releaseNotes = QStringList{QStringLiteral("Seed image.")};
    // The other kinds keep the encoding fields at the defaults of tImageSpec.
    if (kind == fwgen::ImageEncoded) {
        spec.encoding = 0x0001;
        spec.encodingKey = QStringLiteral("3C9A51E07B24D8F6A1C3E5079B2D4F68");
    }
    return spec;
}

} // namespace

// Exits with 0 when every seed was written, 1 when at least one write failed, and 2 on wrong
// usage, before anything is written.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: flash-fuzz-seeds <folder>\n");
        return 2;
    }
    const QString root = QString::fromLocal8Bit(argv[1]);
    bool ok = true;
    auto put = [&](const char *target, const QString &name, const QByteArray &bytes) {
        const QString folder = root + QLatin1Char('/') + QLatin1String(target);
        QDir().mkpath(folder);
        // writeFile stands before "&& ok" so that it still runs after an earlier failure; the
        // other way round, the first failed seed would skip all later ones. A folder that mkpath
        // could not create shows up here as a file that does not open.
        ok = writeFile(folder + QLatin1Char('/') + name, bytes) && ok;
    };

    // ---- Telegrams: replies to a read of register 0x10 of module 5 --------
    constexpr quint8 kModule = 5;
    constexpr quint8 kRegister = 0x10;
    constexpr quint8 kFirstSource = 250; // first rolling source id
    constexpr quint8 kMasterId = 0x42;   // fixed master id
    const QByteArray readReply = SimFrameCodec::buildTelegram(kFirstSource, kModule, 8, kRegister,
                                                              QByteArray("\x0D\x0A\x5E\x01", 4));
    // The input begins 00 05 10 04 00: no flags, module 5, register 0x10, type 4 and no payload.
    // The length byte of the only chunk and the whole reply follow.
    put("fuzz_telegram", QStringLiteral("read-reply"),
        telegramInput(0, kModule, kRegister, 4, {}, {readReply}));
    // Every byte of the same reply becomes a chunk of its own, so the receiver is signalled, and
    // its state checked, after each one.
    put("fuzz_telegram", QStringLiteral("read-reply-bytewise"),
        telegramInput(0, kModule, kRegister, 4, {}, pieces(readReply, 1)));
    // Flag bit 0 asks for the fixed master id, so the reply carries kMasterId in place of the
    // rolling id.
    put("fuzz_telegram", QStringLiteral("read-reply-fixed-master"),
        telegramInput(1, kModule, kRegister, 4, {},
                      {SimFrameCodec::buildTelegram(kMasterId, kModule, 8, kRegister, "AB")}));
    // Flag value 2 sets the chain bit: the result handler sends the next request from inside the
    // receiver. Both frames share one chunk, so the second has already been delivered by then; it
    // carries id 251, one after the first.
    put("fuzz_telegram", QStringLiteral("nack-then-chain"),
        telegramInput(2, kModule, kRegister, 4, {},
                      {SimFrameCodec::buildTelegram(kFirstSource, kModule, 0, kRegister)
                       + SimFrameCodec::buildTelegram(kFirstSource + 1, kModule, 2, kRegister)}));
    // The request goes to module 5 with 9 as its payload, and the reply names 9 as the module. The
    // target still expects the outcome to report the requested address, 5.
    put("fuzz_telegram", QStringLiteral("write-address-change"),
        telegramInput(0, kModule, 0x60, 5, QByteArray(1, char(9)),
                      {SimFrameCodec::buildTelegram(kFirstSource, 9, 3, 0x60)}));
    // These are the leading fields of the first seed written out as bytes (250, 5, 8, 0x10), with
    // a checksum handed in instead of computed.
    put("fuzz_telegram", QStringLiteral("crc-error"),
        telegramInput(0, kModule, kRegister, 4, {},
                      {SimFrameCodec::encodeWithCrc(QByteArray("\xFA\x05\x08\x10", 4), 0x1234)}));
    // 260 payload bytes exceed the 255 a reply body may have. They also exceed what one chunk's
    // length byte can express, hence the split at 200.
    put("fuzz_telegram", QStringLiteral("overrun"),
        telegramInput(0, kModule, kRegister, 4, {},
                      pieces(SimFrameCodec::buildTelegram(kFirstSource, kModule, 8, kRegister,
                                                          QByteArray(260, 'x')),
                             200)));
    put("fuzz_telegram", QStringLiteral("garbage-then-reply"),
        telegramInput(0, kModule, kRegister, 4, {},
                      {QByteArray("\x0D\x01\x02\x0A", 4), readReply}));

    // ---- Firmware: small packages and plain images -------------------------
    // The first byte picks the file name (0 package, 1 an application file
    // name, 3 a plain name).
    const QList<fwgen::tImageSpec> images{
        smallImage(0x21, 1, "1.02", "", fwgen::ImageNoVersionInfo),
        smallImage(0x30, 0, "3.12", "152", fwgen::ImageVersionString),
        smallImage(0x34, 0, "4.01", "1203", fwgen::ImageInfoStructure),
        smallImage(0x76, 0, "5.00", "300", fwgen::ImageEncoded),
    };
    // QByteArray(1, 0) is one zero byte, not an empty array: the target takes it as index 0 of its
    // file names and the rest as the file's contents.
    put("fuzz_firmware", QStringLiteral("package"),
        QByteArray(1, 0) + joined(fwgen::packageLines(QStringLiteral("2026-01-15"), QStringLiteral("1"),
                                                      QStringLiteral("Seed package"), images)));
    for (int i = 0; i < images.size(); ++i) {
        put("fuzz_firmware", QStringLiteral("package-%1").arg(i),
            QByteArray(1, 0) + joined(fwgen::packageLines(QStringLiteral("2026-01-15"), QString(),
                                                          QStringLiteral("One"), {images.at(i)})));
        // Index 1 is the 0x30 application 3.12, build 152, which is what file name 1 of the target
        // says. Reordering images would part the contents from that name.
        put("fuzz_firmware", QStringLiteral("plain-%1").arg(i),
            QByteArray(1, char(i == 1 ? 1 : 3)) + joined(fwgen::imageLines(images.at(i))));
    }

    // ---- Settings files ------------------------------------------------------
    put("fuzz_pipesettings", QStringLiteral("ports-groups-settings"),
        "[Communication]\n"
        "Ports\\net1\\HostAddress=192.168.001.010\n"
        "Ports\\net1\\HostPort=10001\n"
        "Ports\\net1\\ClientAddress=127.0.0.1\n"
        "Ports\\net1\\ClientPort=10002\n"
        "Ports\\net1\\Protocol=UDP\n"
        "Ports\\net1\\Timeout=100\n"
        "Ports\\tcp2\\HostAddress=::1\n"
        "Ports\\tcp2\\Protocol=TCP\n"
        "Groups\\line%201\\net1=1\n"
        "Groups\\line%201\\ttyUSB0=1\n"
        "Settings\\AdvancedSettingsEnabled=true\n"
        "Settings\\SerialportTimeout=300\n"
        "Settings\\FixedMasterId=true\n"
        "Settings\\SpecificScan=1\n"
        "Settings\\SpecificScanStartAddr=3\n"
        "Settings\\SpecificScanEndAddr=513\n"
        "Settings\\PicBootloaderAccessCode=ABCDEFGH\n");
    // The same kind of keys with the path in the section header, and with values that are no
    // number, negative or too short. The target demands a time-out in range and a valid access
    // code even after these.
    put("fuzz_pipesettings", QStringLiteral("sections"),
        "[Communication/Ports/net%201]\nHostPort=abc\nTimeout=-5\n"
        "[Communication/Settings]\nPicBootloaderAccessCode=abc\nSerialportTimeout=x\n");
    // In INI text a backslash separates key levels, so the device number is part of the path. The
    // net1 entry has no Retries, which covers a missing field.
    put("fuzz_faileddevices", QStringLiteral("two-ports"),
        "[UploadHandler]\n"
        "FailedDevices\\ttyUSB0\\DevId-5\\DeviceType=33\n"
        "FailedDevices\\ttyUSB0\\DevId-5\\Version=2.04-61\n"
        "FailedDevices\\ttyUSB0\\DevId-5\\Retries=2\n"
        "FailedDevices\\net1\\DevId-17\\DeviceType=40\n"
        "FailedDevices\\net1\\DevId-17\\Version=1.00\n");
    // 300 does not fit in a byte, and the type is not a number.
    put("fuzz_faileddevices", QStringLiteral("section"),
        "[UploadHandler/FailedDevices/ttyS0/DevId-300]\nDeviceType=x\nRetries=9\n");
    // Percent codes keep colons (%3A) and brackets (%5B, %5D) inside one key level. The last
    // endpoint has no colon at all, and several entries lack a version or a type.
    put("fuzz_faileddevices", QStringLiteral("endpoints"),
        "[UploadHandler]\n"
        "FailedDevices\\UploaderPort\\DevId-3\\DeviceType=33\n"
        "FailedEndpoints\\tcp%3A127.0.0.1%3A10001\\DevId-2\\DeviceType=33\n"
        "FailedEndpoints\\tcp%3A127.0.0.1%3A10001\\DevId-2\\Version=2.05-77\n"
        "FailedEndpoints\\udp%3A%5B%3A%3A1%5D%3A4000\\DevId-9\\Retries=1\n"
        "FailedEndpoints\\nocolon\\DevId-1\\DeviceType=34\n");

    // ---- Settings files as the program and QSettings write them ---------------
    put("fuzz_storedsettings", QStringLiteral("program"),
        "[General]\n"
        "plain=general\n"
        "\n"
        "[%General]\n"
        "key=a group named General\n"
        "\n"
        "[Application]\n"
        "LogFilePath=/home/me/logs\n"
        "AppLogPath=\"/home/me/a;b,c=d.log\"\n"
        "\n"
        "[ControlPanel]\n"
        "Splitter=@ByteArray(\\0\\0\\0\\xff\\0\\0\\0\\x1\\0\\0\\0\\x2)\n"
        "\n"
        "[Group]\n"
        "at=@@ByteArray(not one)\n"
        "blanks=\"  both  \"\n"
        "controls=tab\\tline\\ncr\\rnul\\0\\x37\n"
        "empty=\n"
        "empty%20list=@Invalid()\n"
        "list=a, \"b, c\", \" d \", @@e\n"
        "rect=@Rect(1 -2 30 40)\n"
        "size=@Size(3 4)\n"
        "point=@Point(-5 6)\n"
        "unicode=Gr\\xfc\\xdf\\x65 \\x2713\n"
        "\n"
        "[Gr%FCppe]\n"
        "%U2713=v\n"
        "Ports\\Port%20with%20spaces%3B%3D%5Bx%5D%25\\tcp%2C127.0.0.1%3A5000=v\n"
        "\n"
        "[UploadHandler]\n"
        "FailedDevices\\ttyUSB0\\DevId-5\\DeviceType=33\n");
    // The target compares against what its first read returned, so these odd lines need no agreed
    // meaning, only one that survives the rewrite.
    put("fuzz_storedsettings", QStringLiteral("by-hand"),
        "; a comment\n"
        "top=before any section\n"
        "[Sub/Section]\n"
        "key = spaced value ; comment\n"
        "[Sub\\Other]\n"
        "k=1\n"
        "=no key\n"
        "novalue\n"
        "[]\n"
        "x=empty section\n");

    // ---- Command lines: one argument per line ---------------------------------
    put("fuzz_commandline", QStringLiteral("current"), "-c\n-a\n-p\nttyUSB0\n-f\nmissing.hex\n-m\na15t0x60\n-r\n1.02-435:0\n");
    // Here each option and its value form one argument. As in the other command-line seeds, the
    // final line end makes the target's split add an empty last argument.
    put("fuzz_commandline", QStringLiteral("legacy"), "-pttyUSB0\n-fmissing.hex\n-m0F0060\n-r1.02-435\n-v\n");
    put("fuzz_commandline", QStringLiteral("inhouse"), "/com=3\n/addr=15\n/file=x.hex\n");
    put("fuzz_commandline", QStringLiteral("network"), "-c\n-p\n127.0.0.1:10001\n-s\n");
    put("fuzz_commandline", QStringLiteral("help"), "-h\n");
    // Past the package: port, module and version checks against the
    // target's own small package (types 0x30 and 0x21).
    put("fuzz_commandline", QStringLiteral("forced-version"),
        "-c\n-a\n-p\nTCP,127.0.0.1:10001\n-m\na15t0x30\n-r\n3.12-152:0\n");
    // 1.05-12:1 reads as version, build and program type, and must match an image in the package
    // fuzz_commandline builds; ttyS0 is one of its two supplied ports. A change there has to be
    // followed here.
    put("fuzz_commandline", QStringLiteral("forced-bootloader"),
        "-c\n-p\nttyS0\n-m\na2t0x30\n-r\n1.05-12:1\n-q\n");
    // A port in the older syntax is saved to the settings file, so this seed also exercises the
    // target's clean-up between inputs.
    put("fuzz_commandline", QStringLiteral("legacy-network"),
        "-pNet1,127.0.0.1,10001,127.0.0.1,10002,1\n-m0230\n-r3.12-152\n");
    put("fuzz_commandline", QStringLiteral("listing"), "-c\n-s\n");
    return ok ? 0 : 1;
}
