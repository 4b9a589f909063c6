#pragma once
// KSCloudConnection: the state type of a module's cloud connection.
//
// Module objects relay cloud reports to the device tree, but this program has
// no cloud client, so a module's state stays "no cloud connection". The type
// travels in queued signals; it is registered by name only, under
// "KSCloudConnection::tCloudConnectionState" (KSDevice::registerMetaTypes).

class KSCloudConnection
{
public:
    enum tCloudConnectionState : int {
        CloudNotConnected = 5, // the module has no cloud connection
    };
};
