// KSHandler: the dialogs the manager builds for the program.
#include "dialogportconfig.h"
#include "kshandler.h"

DialogPortConfig *KSHandler::createPortConfigDialog(QString title, bool showCollections, int x,
                                                    int y, QWidget *parent)
{
    auto *dialog = new DialogPortConfig(this, title, showCollections, x, y, parent);
    connect(this, &KSHandler::sigShowForcedFullRangeScan, dialog,
            &DialogPortConfig::showForcedFullRangeScan);
    // The connection carries only later changes, so the current state is handed over once here; a
    // dialog created while the scan is already forced would otherwise miss it.
    dialog->showForcedFullRangeScan(getForcedFullRangeScan());
    return dialog;
}
