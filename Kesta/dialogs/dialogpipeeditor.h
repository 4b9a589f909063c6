#pragma once
// DialogPipeEditor: the modal editor of one network port (TCP or UDP link to
// a network-attached system).
//
// Opened for the name of an existing network port it edits that port (edit
// mode); opened for any other name (the port configuration passes "New") it
// creates one (create mode). OK hands the entered values to the port
// registry through the bus manager; when the registry refuses, its message
// is shown in red and the dialog stays open for a correction.
//
// In edit mode OK first renames the port and then adds or replaces it. When
// the rename succeeds but the add-or-replace is refused, the port already
// carries the entered name; the dialog remembers that, so a further OK
// renames from the name the port carries now. The caller's name is handed
// back only when the dialog closes accepted.

#include "kspipelisthandler.h"

#include "dialogerrorpair.h"

#include <QDialog>
#include <QPoint>
#include <QPointer>
#include <QString>

class KSHandler;
class QComboBox;
class QDialogButtonBox;
class QLabel;
class QLineEdit;
class QSpinBox;

class DialogPipeEditor : public QDialog
{
    Q_OBJECT

public:
    // `portName` is the port to edit; on an accepted close it is overwritten
    // with the accepted name. An empty `title` gives "Edit network connection"
    // or "Append network connection". `nameLocked` disables the name field.
    // A `position` other than (-1, -1) is the dialog's top-left corner.
    DialogPipeEditor(KSHandler *handler, const QString &title, QString &portName,
                     bool nameLocked = false, const QPoint &position = QPoint(-1, -1),
                     QWidget *parent = nullptr);

    // The name the dialog was opened for, or the accepted name after OK.
    QString getPortName() const { return pipeName; }
    bool isEditMode() const { return editMode; }

    void done(int result) override;

private:
    void setupForm();

    QPointer<KSHandler> ksHandler;
    QString &callerName;       // the caller's text, written on an accepted close
    bool editMode = false;     // opened for an existing port
    QString pipeName;          // opened for; the accepted name after OK
    QString registryName;      // the name the edited port carries in the registry now
    tPipeDetails pipeDetails;  // the record the dialog was opened with

    QLineEdit *lineEditPipeName = nullptr;
    QComboBox *cmbProtocol = nullptr;
    QComboBox *cmbLocalAddress = nullptr;
    QSpinBox *sbLocalPort = nullptr;
    QLineEdit *lineEditRemoteAddress = nullptr;
    QSpinBox *sbRemotePort = nullptr;
    QSpinBox *sbTimeout = nullptr;
    tDialogErrorPair error; // hidden until the registry refuses
    QDialogButtonBox *buttonBox = nullptr;
};
