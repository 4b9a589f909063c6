/*
 * Asks for a collection name and has the registry create or rename the collection before the
 * dialog may close. The work is done in done(), which OK and Cancel both reach; an empty message
 * from the handler counts as success.
 */
#include "dialogpipecollection.h"

#include "kestaresources.h"
#include "kshandler.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>

namespace {


} // namespace

DialogPipeCollection::DialogPipeCollection(KSHandler *handler, const QString &title,
                                           QString &name, bool editing,
                                           QWidget *parent)
    : QDialog(parent), ksHandler(handler), editMode(editing), collectionName(name)
{
    kestaInitResources();
    setupForm();

    setWindowTitle(title);
    setWindowFlags(Qt::Tool);
    // collectionName refers to the caller's variable, so this shows the name that was passed in.
    lineEditCollectionName->setText(collectionName);

    connect(butBoxOKCancel, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(butBoxOKCancel, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

void DialogPipeCollection::setupForm()
{
    auto *grid = new QGridLayout(this);

    lineEditCollectionName = new QLineEdit(this);
    lineEditCollectionName->setObjectName(QStringLiteral("lineEditCollectionName"));
    grid->addWidget(lineEditCollectionName, 0, 0, 1, 2);

    error = tDialogErrorPair::create(this);
    grid->addWidget(error.icon, 1, 0);
    grid->addWidget(error.text, 1, 1);

    butBoxOKCancel = createOkCancelBox(QStringLiteral("butBoxOKCancel"), this);
    grid->addWidget(butBoxOKCancel, 2, 0, 1, 2);
}

void DialogPipeCollection::done(int result)
{
    // ksHandler is a QPointer and turns null if the manager is destroyed while the dialog is open.
    if (result != QDialog::Accepted || !ksHandler) {
        // Without the bus manager nothing could be stored: not accepted.
        QDialog::done(result == QDialog::Accepted ? QDialog::Rejected : result);
        return;
    }

    const QString enteredName = lineEditCollectionName->text();
    QString message;
    if (editMode) {
        // The same name needs no rename.
        if (enteredName != collectionName)
            message = ksHandler->collectionRename(collectionName, enteredName);
    } else {
        message = ksHandler->collectionCreate(enteredName);
    }

    if (!message.isEmpty()) {
        error.show(message);
        // collectionName is still unchanged here, so the next OK again renames from the old name.
        return;
    }

    // Writes through the reference into the caller's variable, which is why it waits until the
    // registry has agreed.
    collectionName = enteredName;
    QDialog::done(QDialog::Accepted);
}
