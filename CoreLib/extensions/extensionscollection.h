#pragma once
// ExtensionsCollection: the extensions a host offers to the device
// coordinator. It knows the top-level extension descriptors (with their
// nested children) and, per extension key, the plug-in library that makes
// extensions for that descriptor, and it makes an extension on request by
// loading that library.
//
// Plug-ins are loaded only from the program's own plug-in folder, the
// folder "plugins" beside the executable: a plug-in file anywhere else
// (whoever named it: a settings file, an argument, a download) is treated
// like a missing file and no extension is made.
//
// Everything runs in the main thread.

#include "textensiondetails.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QString>

class DHDataItem;
class DHExtension;
class DeviceHandler;
class KSController;
class KSHandler;
class MainControlPanel;
class VLTRMainWindow;

class ExtensionsCollection : public QObject
{
    Q_OBJECT

public:
    explicit ExtensionsCollection(QObject *parent = nullptr);
    ~ExtensionsCollection() override;

    // ---- Filling the tables (the host) -------------------------------------
    // Adds (or replaces) a top-level descriptor, keyed by its extension key.
    void addExtensionDetails(const tExtensionDetails &details);
    // The plug-in library that makes the extensions of the descriptor with
    // extensionKey; a relative name is taken inside pluginFolder().
    void setPluginFile(const QString &extensionKey, const QString &fileName);

    // ---- Queries -------------------------------------------------------------
    // The top-level descriptors, in key order.
    tExtensionDetailsList allExtensionDetails() const;
    // The descriptors whose extType is one of types: the top-level ones when
    // parent is null, else parent's children; order kept.
    tExtensionDetailsList extensionDetailsList(const QList<int> &types,
                                               const tExtensionDetails *parent = nullptr) const;
    // details itself when its key is extensionKey, else the first match
    // depth-first among its children in order, else the empty descriptor.
    static tExtensionDetails findExtensionDetails(const QString &extensionKey,
                                                  const tExtensionDetails &details);

    // Makes the extension of the descriptor with extensionKey through its
    // plug-in; null when no top-level descriptor holds the key, the key has
    // no plug-in file inside the plug-in folder, the library does not load,
    // its root object does not answer to the plug-in interface, or its
    // factory makes nothing (or something that is no DHExtension). The
    // library stays loaded. A host may override it to make extensions in
    // process.
    virtual DHExtension *createExtension(const QString &extensionKey, VLTRMainWindow *mainWindow,
                                         MainControlPanel *controlPanel, KSHandler *busManager,
                                         KSController *controller, DeviceHandler *deviceHandler,
                                         DHDataItem *item, void *reserved);

    // The program's plug-in folder: "plugins" beside the executable.
    static QString pluginFolder();
    // The canonical path of fileName when it names an existing file directly
    // inside the plug-in folder (a relative name is taken inside it), else
    // an empty text.
    static QString allowedPluginPath(const QString &fileName);

private:
    QMap<QString, tExtensionDetails> topLevelDetails;
    QMap<QString, QString> pluginFiles;
};
