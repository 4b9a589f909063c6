#pragma once
// Serial device access: the platform layer that finds the device behind a
// serial port name and explains a device that cannot be opened for lack of
// permission.
//
// A port the system lists is opened by its name under /dev (ttyUSB0 is
// /dev/ttyUSB0), an announced line at its own path; a user may name either
// by a path that leads there through symbolic links
// (/dev/serial/by-id/...).
//
// On Linux a serial device belongs to a group (dialout on Debian and Ubuntu
// for USB adapters and on-board ports); a user outside that group may not
// open it. check() asks the system whether this process may read and write
// the device and, when the device's group could grant that, whether the
// process is a member of it; permissionText() turns the answer into the
// sentence the user reads, with the remedy where joining the group helps.

#include <QString>

// What check() found out about one device.
struct tDeviceAccess
{
    bool denied = false;     // this process may not open the device for reading and writing
    QString groupName;       // the device's group when its members may read and write it
                             // and this process is not its owner; empty otherwise
    bool inGroup = false;    // this process runs with groupName among its groups
};

class SerialDeviceAccess
{
public:
    // The device a serial port name stands for, as the serial port library
    // opens it: a path ("/dev/pts/3", "./line") as given, a name ("ttyUSB0")
    // under /dev.
    static QString devicePath(const QString &nameOrPath);
    // Whether two device paths lead to the same device: compared after
    // following symbolic links, or as written (cleaned) where a path does
    // not exist.
    static bool isSameDevice(const QString &first, const QString &second);

    // The device's permissions and group as they apply to this process
    // (effective user and groups). Callable from any thread.
    static tDeviceAccess check(const QString &devicePath);

    // The sentence appended to the permission failure of devicePath: the
    // remedy when groupName is given and the user is not in it, otherwise
    // the plain statement that the user may not read and write the device.
    static QString permissionText(const QString &devicePath, const QString &groupName,
                                  bool inGroup);
};
