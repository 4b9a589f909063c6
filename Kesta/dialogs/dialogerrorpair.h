#pragma once

// The red message under the port dialogs' fields: a warning icon ("ErrorIcon")
// and a word-wrapped red text ("ErrorString"), both hidden until the port
// registry refuses what was entered. The text is shown as plain text, since
// it may repeat names the user typed.

#include <QString>

class QDialogButtonBox;
class QLabel;
class QWidget;

struct tDialogErrorPair
{
    QLabel *icon = nullptr;
    QLabel *text = nullptr;

    // Both labels, children of `parent`, hidden.
    static tDialogErrorPair create(QWidget *parent);
    // Shows `message` with the icon.
    void show(const QString &message) const;
};

// An OK and Cancel button box with the dialogs' check and cross icons.
QDialogButtonBox *createOkCancelBox(const QString &objectName, QWidget *parent);
