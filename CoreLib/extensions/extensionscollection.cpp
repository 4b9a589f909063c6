/*
 * Turns an extension key into a live DHExtension by way of two tables: the top-level descriptor
 * trees and the plug-in file names, each under its own key. createExtension() looks for the key in
 * each tree with findExtensionDetails(), resolves the key's file with allowedPluginPath(), loads
 * the library and calls its factory. Both tables must be filled before that call, and a file set
 * for a key that no tree holds is never loaded.
 */
#include "extensionscollection.h"

#include "dhextension.h"
#include "extensionplugininterface.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>
#include <QPluginLoader>

namespace {

// The plug-in folder's name beside the executable.
const char kPluginFolderName[] = "plugins";

} // namespace

ExtensionsCollection::ExtensionsCollection(QObject *parent)
    : QObject(parent)
{
}

ExtensionsCollection::~ExtensionsCollection() = default;

void ExtensionsCollection::addExtensionDetails(const tExtensionDetails &details)
{
    // A descriptor added again under the same key replaces the old one together with its nested
    // children.
    topLevelDetails.insert(details.extensionKey(), details);
}

void ExtensionsCollection::setPluginFile(const QString &extensionKey, const QString &fileName)
{
    pluginFiles.insert(extensionKey, fileName);
}

tExtensionDetailsList ExtensionsCollection::allExtensionDetails() const
{
    return topLevelDetails.values();
}

tExtensionDetailsList ExtensionsCollection::extensionDetailsList(
    const QList<int> &types, const tExtensionDetails *parent) const
{
    // With a parent, just its direct children are candidates; deeper levels are not searched.
    const tExtensionDetailsList candidates = parent ? parent->children : allExtensionDetails();
    tExtensionDetailsList result;
    for (const tExtensionDetails &details : candidates) {
        if (types.contains(details.extType))
            result.append(details);
    }
    return result;
}

tExtensionDetails ExtensionsCollection::findExtensionDetails(const QString &extensionKey,
                                                             const tExtensionDetails &details)
{
    if (details.extensionKey() == extensionKey)
        return details;
    for (const tExtensionDetails &child : details.children) {
        const tExtensionDetails found = findExtensionDetails(extensionKey, child);
        // The empty descriptor means "not found", so the first child branch that gives a non-empty
        // one ends the search.
        if (!found.isEmpty())
            return found;
    }
    return tExtensionDetails();
}

DHExtension *ExtensionsCollection::createExtension(const QString &extensionKey,
                                                   VLTRMainWindow *mainWindow,
                                                   MainControlPanel *controlPanel,
                                                   KSHandler *busManager, KSController *controller,
                                                   DeviceHandler *deviceHandler, DHDataItem *item,
                                                   void *reserved)
{
    for (const tExtensionDetails &topLevel : qAsConst(topLevelDetails)) {
        if (findExtensionDetails(extensionKey, topLevel).isEmpty())
            continue;

        // The file is looked up under the requested key, not under the tree's top-level key, so a
        // nested descriptor needs its own setPluginFile() entry.
        const QString path = allowedPluginPath(pluginFiles.value(extensionKey));
        if (path.isEmpty())
            continue;
        // The loader is dropped without unloading: the extensions made keep
        // using the library's code.
        QPluginLoader loader(path);
        QObject *root = loader.instance();
        if (!root || !root->qt_metacast(ExtensionPluginInterface_iid))
            continue;
        // qt_metacast() returns an untyped pointer already adjusted to the interface part of the
        // root object, so the static_cast is right here; casting root itself to the interface
        // would not be.
        auto *plugin = static_cast<ExtensionPluginInterface *>(
            root->qt_metacast(ExtensionPluginInterface_iid));
        QObject *made = plugin->createDHExtension(extensionKey, mainWindow, controlPanel,
                                                  busManager, controller, deviceHandler, item,
                                                  reserved);
        // Once a plug-in has answered, its null is final: the remaining trees are not tried.
        if (!made)
            return nullptr;
        auto *extension = qobject_cast<DHExtension *>(made);
        if (!extension) {
            // The rows can carry only DHExtension objects.
            delete made;
            return nullptr;
        }
        return extension;
    }
    return nullptr;
}

QString ExtensionsCollection::pluginFolder()
{
    return QDir(QCoreApplication::applicationDirPath())
        .absoluteFilePath(QString::fromLatin1(kPluginFolderName));
}

QString ExtensionsCollection::allowedPluginPath(const QString &fileName)
{
    if (fileName.isEmpty())
        return QString();
    // The folder is made canonical too, because the comparison below is between plain texts and
    // would fail if the folder itself were reached through a link.
    const QString folder = QFileInfo(pluginFolder()).canonicalFilePath();
    if (folder.isEmpty())
        return QString();
    // Links are followed before the check, so a link inside the folder to a
    // file elsewhere is refused as well.
    const QFileInfo file(QDir(pluginFolder()).absoluteFilePath(fileName));
    const QString canonical = file.canonicalFilePath();
    if (canonical.isEmpty() || !QFileInfo(canonical).isFile())
        return QString();
    // The file's direct parent must be the folder: plugins/sub/x is refused just as ../x is.
    if (QFileInfo(canonical).absolutePath() != folder)
        return QString();
    // isLibrary() judges by the file name's suffix alone; whether the file loads shows in
    // createExtension().
    if (!QLibrary::isLibrary(canonical))
        return QString();
    return canonical;
}
