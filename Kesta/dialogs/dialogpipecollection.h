#pragma once
// DialogPipeCollection: the modal dialog that names a port collection, either
// a new one (create mode) or an existing one (editing: a rename).
//
// OK hands the entered name to the port registry through the bus manager;
// when the registry refuses, its message is shown in red and the dialog stays
// open. Renaming a collection to its own name closes the dialog without
// asking the registry.

#include "dialogerrorpair.h"

#include <QDialog>
#include <QPointer>
#include <QString>

class KSHandler;
class QDialogButtonBox;
class QLabel;
class QLineEdit;

class DialogPipeCollection : public QDialog
{
    Q_OBJECT

public:
    // `collectionName` is read as the name before editing and overwritten
    // with the accepted name when the dialog closes accepted. With `editing`
    // the dialog renames the collection of that name, else it creates one.
    DialogPipeCollection(KSHandler *handler, const QString &title, QString &collectionName,
                         bool editing = false, QWidget *parent = nullptr);

    bool isEditMode() const { return editMode; }

    void done(int result) override;

private:
    void setupForm();

    QPointer<KSHandler> ksHandler;
    bool editMode = false;
    QString &collectionName; // the caller's text

    QLineEdit *lineEditCollectionName = nullptr;
    tDialogErrorPair error; // hidden until the registry refuses
    QDialogButtonBox *butBoxOKCancel = nullptr;
};
