#pragma once
// KSPipeListHandler: the registry of everything the bus library can open.
//
// It holds the serial ports the system offers right now (read afresh on
// nearly every query), the network ports the user defined (TCP or UDP links
// to a network-attached system), temporary network ports that live only for
// the running process, named collections of ports that are opened together,
// and the communication settings. Network ports, collections and settings
// persist in the per-user INI file of organisation and application
// "Veltrano" (groups "Communication/Ports", "Communication/Groups" and
// "Communication/Settings").
//
// The registry lives in the main thread, but a controller asks it for its
// port record from its own worker thread while it opens the port, so every
// public operation runs under one mutex, the serial-port refresh included.
//
// Serial lines the system does not list (pseudo-terminals, socat or ser2net
// lines) are announced in "Communication/Settings", key "ExtraSerialPorts":
// comma-separated "ttyNAME=/dev/path" pairs. Each valid pair whose device is
// a character device joins the system's serial ports at every refresh, under
// its name and opened at its path. A malformed pair, a name another port
// already has, or a missing device is skipped, with one warning line
// (sigWriteLogMessage, emitted later from the event loop) for as long as the
// fault lasts. The registry only reads the key; the user writes it.
//
// The PIC bootloader access code is one more setting in
// "Communication/Settings", key "PicBootloaderAccessCode": exactly eight
// upper-case letters A-Z. It defaults to kDefaultPicAccessCode ("KESTAPIC");
// a missing or malformed value reads as the default. The file holds the key
// only when a code other than the default has been set. The code is a key
// to the module's bootloader: it never goes into a trace line or a log line
// in the clear (see maskAccessCode()).

#include <QList>
#include <QMap>
#include <QMetaType>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QStringList>

// The port record, passed and stored by value.
class tPipeDetails
{
public:
    tPipeDetails() = default; // the "undefined" record of an unknown name

    // devicePath: where an announced serial line is opened; empty for the
    // system's ports, which are opened by their name.
    static tPipeDetails serialPort(const QString &name, const QString &description, int timeout,
                                   const QString &devicePath = QString());
    static tPipeDetails networkPort(const QString &name, const QString &description,
                                    const QString &hostAddress, int hostPort,
                                    const QString &clientAddress, int clientPort, int protocol,
                                    int timeout);

    bool isValid() const { return valid; }
    bool isSerial() const { return serial; }
    QString getName() const { return name; }
    QString getDescription() const { return description; }
    QString getHostAddress() const { return hostAddress; }
    int getHostPort() const { return hostPort; }
    QString getClientAddress() const { return clientAddress; }
    int getClientPort() const { return clientPort; }
    int getProtocol() const { return protocol; } // 1 UDP, any other value TCP
    int getTimeout() const { return timeout; }   // reply time-out in ms
    QString getDevicePath() const { return devicePath; }

    void setName(const QString &newName) { name = newName; }
    void setDescription(const QString &text) { description = text; }
    void setTimeout(int timeoutMs) { timeout = timeoutMs; }

    bool operator==(const tPipeDetails &other) const;
    bool operator!=(const tPipeDetails &other) const { return !(*this == other); }

private:
    bool valid = false;
    bool serial = false;
    QString name = QStringLiteral("undefined");
    QString description = QStringLiteral("undefined");
    QString hostAddress;
    int hostPort = 0;
    QString clientAddress;
    int clientPort = 0;
    int protocol = 0;
    int timeout = 0; // never read while the record is not valid
    QString devicePath;
};

// One member of a collection.
struct tCollectionPort
{
    QString name;
    bool available = false; // a port of that name is in the port map
};

// Result of adding, removing or renaming a network port.
enum NetworkPipeResults : int {
    NetworkPipeOk = 0,                   // done
    NetworkPipeInvalidName = 1,          // invalid port name
    NetworkPipeInvalidLocalAddress = 2,  // invalid local (host) address
    NetworkPipeInvalidRemoteAddress = 3, // invalid remote (client) address
    NetworkPipeNotFound = 4,             // port not found
    NetworkPipeNameExists = 5,           // port name already taken
};

Q_DECLARE_METATYPE(tPipeDetails)
Q_DECLARE_METATYPE(NetworkPipeResults)

class KSPipeListHandler : public QObject
{
    Q_OBJECT

public:
    // Protocol numbers of a network port record.
    enum NetworkProtocols : int {
        ProtocolTcp = 0, // every value but 1 means TCP
        ProtocolUdp = 1,
    };

    // Range of "SerialportTimeout" in ms, enforced when the file is read.
    static constexpr int kSerialportTimeoutMinMs = 25;
    static constexpr int kSerialportTimeoutMaxMs = 255;
    static constexpr int kDefaultSerialportTimeoutMs = 75;
    static constexpr int kDefaultNetworkTimeoutMs = 100;
    static constexpr int kDefaultNetworkPort = 10001;
    static constexpr quint8 kDefaultSpecificScanStartAddr = 1;
    static constexpr quint8 kDefaultSpecificScanEndAddr = 160;
    static constexpr int kPicAccessCodeLength = 8;
    static const char kDefaultPicAccessCode[]; // "KESTAPIC"

    explicit KSPipeListHandler(QObject *parent = nullptr);
    ~KSPipeListHandler() override;

    // Registers tPipeDetails and NetworkPipeResults (idempotent).
    static void registerMetaTypes();

    // ---- Settings and persistence -------------------------------------
    void loadSettings();
    void saveSettings();

    bool getAdvancedSettingsEnabled() const;
    void setAdvancedSettingsEnabled(bool enabled);
    quint8 getSerialportTimeout() const;
    void setSerialportTimeout(quint8 timeoutMs); // stored unchanged
    bool getFixedMasterId() const;
    void setFixedMasterId(bool fixed);
    bool getSpecificScan() const;
    void setSpecificScan(bool specific);
    void getSpecificScanRange(quint8 &start, quint8 &end) const;
    void setSpecificScanRange(quint8 start, quint8 end);

    // The PIC bootloader access code (eight upper-case letters).
    QString getPicAccessCode() const;
    // Refuses (returns false, changes nothing) a code that is not exactly
    // eight letters A-Z.
    bool setPicAccessCode(const QString &code);
    static bool isValidPicAccessCode(const QString &code);
    // `text` with every occurrence of `accessCode` (in either letter case,
    // as text or as the "4Bh 45h ..." hexadecimal trace form) replaced by
    // asterisks. An empty code leaves the text unchanged.
    static QString maskAccessCode(const QString &text, const QString &accessCode);

    // ---- Ports ----------------------------------------------------------
    tPipeDetails portGet(const QString &name);
    QStringList portGetAll(bool includeTemporary);
    // The temporary port of that name, when no configured port has it; an
    // invalid record otherwise. Asks nothing of the system (a temporary port
    // is never a serial line), so it is cheap to call often.
    tPipeDetails temporaryPortGet(const QString &name) const;
    QString portGetDescription(const QString &name);
    // The name of the serial port whose device devicePath is (a system
    // port's /dev/<name>, an announced line's path, or a symbolic link to
    // either); empty when no serial port has that device.
    QString portFindSerialDevice(const QString &devicePath);
    NetworkPipeResults portSetNetwork(const QString &name, const QString &hostAddress,
                                      int hostPort, const QString &clientAddress,
                                      int clientPort, int protocol, int timeout,
                                      bool temporary);
    NetworkPipeResults portRemove(const QString &name);
    NetworkPipeResults portRename(const QString &oldName, const QString &newName);
    static QString resultText(NetworkPipeResults result);
    // resultText for the port name the edit was given; a name refused only
    // because serial lines carry it (a "tty..." name, a listed serial
    // port's name) gets a sentence of its own that says so.
    static QString resultText(NetworkPipeResults result, const QString &name);

    // ---- Collections (texts are empty on success) -----------------------
    QString collectionCreate(const QString &collection);
    QString collectionRename(const QString &oldName, const QString &newName);
    QString collectionRemove(const QString &collection);
    QString collectionAddPort(const QString &collection, const QString &port);
    QString collectionAddPorts(const QString &collection, const QStringList &ports);
    QString collectionRemovePort(const QString &collection, const QString &port);
    QString collectionRemovePorts(const QString &collection, const QStringList &ports);
    QStringList collectionGetAll() const;
    QStringList collectionGetPorts(const QString &collection);
    bool collectionIsUnavailable(const QString &collection);
    bool collectionPortAvailable(const QString &collection, const QString &port);

    // ---- Name and address rules -----------------------------------------
    // A port name: not empty, neither '/' nor '\', not "COM<n>" (any case)
    // and no serial device name of this platform.
    static bool isValidPortName(const QString &name);
    // A collection name: not empty, neither '/' nor '\'.
    static bool isValidCollectionName(const QString &name);
    // Exactly four dotted decimal groups 0-255 (leading zeros are decimal),
    // or an IPv6 address.
    static bool isValidAddress(const QString &address);
    // The dotted-quad form without leading zeros ("192.168.001.010" gives
    // "192.168.1.10"); every other text is returned unchanged.
    static QString canonicalAddress(const QString &address);
    // "<name>-<protocol>: <host>:<hostPort> -> <client>:<clientPort>".
    static QString networkDescription(const QString &name, const QString &protocolText,
                                      const QString &hostAddress, int hostPort,
                                      const QString &clientAddress, int clientPort);

signals:
    // A line for the application log: a skipped ExtraSerialPorts pair.
    // Emitted from the registry's thread's event loop, never under the lock.
    void sigWriteLogMessage(QString logMessage);

private:
    using PortMap = QMap<QString, tPipeDetails>;
    using CollectionMap = QMap<QString, QList<tCollectionPort>>;

    // Helpers that expect `mutex` to be held.
    void refreshSerialPortsLocked();
    // Adds the announced serial lines after the system's ports (kept holds
    // the names listed so far and receives theirs); returns the warnings.
    QStringList addExtraSerialPortsLocked(QStringList &kept);
    // Posts the warnings not posted by the last refresh.
    void reportExtraPortProblemsLocked(const QStringList &problems);
    bool isPortNameUsableLocked(const QString &name) const;
    QString collectionAddPortLocked(const QString &collection, const QString &port);
    QString collectionRemovePortLocked(const QString &collection, const QString &port);
    void renamePortInCollectionsLocked(const QString &oldName, const QString &newName);
    void removePortFromCollectionsLocked(const QString &name);
    static bool containsIgnoringCase(const QStringList &names, const QString &name);

    mutable QMutex mutex; // serializes every public operation

    PortMap ports;          // serial ports of the last refresh and network ports
    PortMap temporaryPorts; // network ports of this process only, never saved
    CollectionMap collections;

    bool advancedSettingsEnabled = false;
    quint8 serialportTimeout = kDefaultSerialportTimeoutMs;
    bool fixedMasterId = false;
    bool specificScan = false;
    quint8 specificScanStartAddr = kDefaultSpecificScanStartAddr;
    quint8 specificScanEndAddr = kDefaultSpecificScanEndAddr;
    QString picAccessCode;
    QStringList extraSerialPorts;
    QStringList reportedExtraPortProblems; // warnings of the last refresh
    // Why the last load could not use the settings file (empty when it
    // could): said once while it stays so.
    QString reportedSettingsProblem;
};
