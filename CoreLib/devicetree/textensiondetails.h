#pragma once
// The descriptor of a device-tree extension (tExtensionDetails), the module
// filter that says which modules it serves (tExtensionFilter) and the
// extension types the device coordinator places. Plain values, copied freely
// and passed through variants and queued signals.

#include <QList>
#include <QMetaType>
#include <QString>

// What an extension is for (tExtensionDetails::extType): where the device
// coordinator places it and how it starts it. The extension key uses only the
// low byte of the value.
enum ExtensionTypes : int {
    ExtTypeNone = 0,              // the empty descriptor ("not found")
    ExtTypeMainData = 1,          // primary extension of a root row grouping ports
    ExtTypeDeviceRootFirst = 3,   // primary, module rows of ports under the root; started and awaited first
    ExtTypeDeviceRootSecond = 4,  // primary, module rows of ports under the root; started and awaited second
    ExtTypeDeviceSecFirst = 5,    // secondary, module rows of all ports; placed first
    ExtTypeDevicePri = 6,         // primary, module rows of all ports; started without waiting
    ExtTypeDeviceSecLast = 7,     // secondary, module rows of all ports; placed last
    ExtTypeDevicePri2 = 8,        // primary, module rows of all ports; started without waiting
    ExtTypeDeviceSecLast2 = 9,    // secondary, module rows of all ports; placed last
    ExtTypeController = 10,       // primary extension of a port row
    ExtTypeMainWindow = 12,       // on no row: held by the device coordinator
};

// Which modules an extension serves: a module type (with its system type), a
// bus address range and an application firmware version range.
struct tExtensionFilter
{
    quint16 moduleType = 0;  // module type to match; 0 matches every module
    quint8 systemType = 0;   // system type, matched together with moduleType
    quint8 addressFrom = 0;  // lowest bus address; 0 for no lower bound
    quint8 addressTo = 0;    // highest bus address; with addressFrom 0, 0 is no upper bound
    quint16 versionFrom = 0; // lowest application firmware version (major * 100 + minor)
    quint16 versionTo = 0;   // highest application firmware version

    // Whether a module with this address, module type, system type and
    // application firmware version number passes the filter. Address 0
    // passes every address bound.
    bool matches(quint8 address, quint16 deviceModuleType, quint8 deviceSystemType,
                 quint16 appVersion) const;

    bool operator==(const tExtensionFilter &other) const;
    bool operator!=(const tExtensionFilter &other) const { return !(*this == other); }
};

using tExtensionFilterList = QList<tExtensionFilter>;

// The descriptor of one extension; a default-constructed one is the empty
// descriptor.
struct tExtensionDetails
{
    int extType = ExtTypeNone;         // ExtensionTypes; the key uses its low byte
    QString name;                      // display name (log lines, tool tips)
    QString idText1;                   // identifying text, part of the key
    QList<tExtensionFilter> filters;   // the modules the extension serves
    QString idText2;                   // identifying text, part of the key
    QString version;                   // version text for display, not part of the key
    QList<tExtensionDetails> children; // nested descriptors (main extensions)

    // The identity of the descriptor: 32 upper-case hexadecimal digits of the
    // MD5 digest of the low byte of extType, name, idText1 (both Latin-1),
    // one byte 0x01 and idText2 (Latin-1). Version and filters do not count.
    QString extensionKey() const;
    // The children whose extType is one of types, in their order.
    QList<tExtensionDetails> childrenOfTypes(const QList<int> &types) const;
    // Whether any filter matches the module (the first match decides); a
    // descriptor without filters serves no module.
    bool servesModule(quint8 address, quint16 moduleType, quint8 systemType,
                      quint16 appVersion) const;
    // extType 0, every text and list empty.
    bool isEmpty() const;

    bool operator==(const tExtensionDetails &other) const;
    bool operator!=(const tExtensionDetails &other) const { return !(*this == other); }
};

using tExtensionDetailsList = QList<tExtensionDetails>;

Q_DECLARE_METATYPE(tExtensionFilter)
Q_DECLARE_METATYPE(tExtensionFilterList)
Q_DECLARE_METATYPE(tExtensionDetails)
Q_DECLARE_METATYPE(tExtensionDetailsList)
