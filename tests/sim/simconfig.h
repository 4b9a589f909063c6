#pragma once
// SimConfig: modules, faults and transports of a simulator run, from a
// small JSON file or from kesta-sim's command-line specs.
//
// JSON:
//   {
//     "tcp": 0, "udp": 0, "pty": true,       transports; a number is the port, 0 a free one
//     "idleExitMs": 600000,                   kesta-sim only
//     "modules": [ { "address": 5, "type": "0x0041", "appVersion": "2.07-A1", ... } ],
//     "faults":  [ { "address": 5, "kind": "busy", "register": "0xFF", "count": 3 } ]
//   }
// Module keys: address, type, sysType, pcbVersion, statusBits, errorCode,
// accessStatus, speedCap, appVersion, bootVersion, serial, pcbSerial,
// userArea, bootloader ("auto", "avr", "pic"), rebootDelayMs, replyDelayMs,
// finalStatusDelayMs, accessCode, registers, lacks (lists of register ids),
// onlyFixedMasterId, uploadTarget ("auto", "application", "bootloader"),
// appVersionAfterUpload, bootVersionAfterUpload.
// Fault keys: address, kind (simFaultNames()), register, count, skip, value,
// durationMs.
// Numbers may be JSON numbers or texts ("0x41", "65").
//
// Command-line specs are the same keys as key=value pairs separated by
// commas, lists joined with "+":
//   address=5,type=0x41,appVersion=2.07,lacks=0x6B+0x62
//   address=5,kind=drop-reply,register=0xFE,skip=2

#include "simtypes.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>

class SimBus;

struct tSimFaultEntry {
    quint8 address = 0;
    tSimFault fault;
};

struct tSimConfig {
    QList<tSimModuleConfig> modules;
    QList<tSimFaultEntry> faults;
    int tcpPort = -1;       // -1: no TCP server
    int udpPort = -1;       // -1: no UDP peer
    bool pty = false;
    qint64 idleExitMs = -1; // -1: not given
};

class SimConfig
{
public:
    static bool parseJson(const QByteArray &json, tSimConfig *config, QString *error);
    static bool loadFile(const QString &path, tSimConfig *config, QString *error);
    static bool parseModuleSpec(const QString &spec, tSimModuleConfig *module, QString *error);
    static bool parseFaultSpec(const QString &spec, tSimFaultEntry *entry, QString *error);
    static bool moduleFromJson(const QJsonObject &object, tSimModuleConfig *module, QString *error);
    static bool faultFromJson(const QJsonObject &object, tSimFaultEntry *entry, QString *error);
    // Adds the modules, then the faults; false at the first that fails.
    static bool apply(const tSimConfig &config, SimBus *bus, QString *error);
};
