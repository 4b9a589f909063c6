/*
 * Asks for the name of a collection and has the bus manager create it or rename it before the
 * dialog closes. The constructor builds the form and wires OK and Cancel to accept() and reject(),
 * which QDialog both routes through done(). There the handler is called, and the text it returns
 * decides the outcome: empty closes the dialog, anything else is shown in the form and the dialog
 * stays open for another try.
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

const char kErrorIconImage[] = ":/DialogPortConfig/Images/WarningRed_32.png";
const char kOkIconImage[] = ":/DialogPortConfig/Images/Check_16.png";
const char kCancelIconImage[] = ":/DialogPortConfig/Images/Close_16.png";
const char kErrorStyleSheet[] = "color: rgb(255, 0, 0);";

} // namespace

DialogPipeCollection::DialogPipeCollection(KSHandler *handler, const QString &title,
                                           QString &name, bool editing,
                                           QWidget *parent)
    : QDialog(parent), ksHandler(handler), editMode(editing), collectionName(name)
{
    // Must come before setupForm(), which loads its icons from ":/" resource paths.
    kestaInitResources();
    setupForm();

    setWindowTitle(title);
    setWindowFlags(Qt::Tool);
    // Needs the line edit that setupForm() creates.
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

    errorIcon = new QLabel(this);
    errorIcon->setObjectName(QStringLiteral("ErrorIcon"));
    errorIcon->setPixmap(QPixmap(QString::fromLatin1(kErrorIconImage)));
    // Hidden widgets take no room in the layout, so row 1 stays collapsed until showError() is
    // called.
    errorIcon->hide();
    errorString = new QLabel(this);
    errorString->setObjectName(QStringLiteral("ErrorString"));
    errorString->setWordWrap(true);
    errorString->setStyleSheet(QString::fromLatin1(kErrorStyleSheet));
    errorString->hide();
    grid->addWidget(errorIcon, 1, 0);
    grid->addWidget(errorString, 1, 1);

    butBoxOKCancel = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    butBoxOKCancel->setObjectName(QStringLiteral("butBoxOKCancel"));
    butBoxOKCancel->button(QDialogButtonBox::Ok)
        ->setIcon(QIcon(QString::fromLatin1(kOkIconImage)));
    butBoxOKCancel->button(QDialogButtonBox::Cancel)
        ->setIcon(QIcon(QString::fromLatin1(kCancelIconImage)));
    grid->addWidget(butBoxOKCancel, 2, 0, 1, 2);
}

void DialogPipeCollection::showError(const QString &message)
{
    errorString->setText(message);
    errorIcon->show();
    errorString->show();
}

// Overridden instead of accept() so that a refused name can keep the dialog open: it closes only
// when QDialog::done() is reached.
void DialogPipeCollection::done(int result)
{
    if (result != QDialog::Accepted || !ksHandler) {
        // Without the bus manager nothing could be stored: not accepted.
        QDialog::done(result == QDialog::Accepted ? QDialog::Rejected : result);
        return;
    }

    const QString enteredName = lineEditCollectionName->text();
    QString message;
    // Renaming "A" to "A" leaves message empty and closes as accepted without calling the handler;
    // "A" to "B" calls collectionRename("A", "B").
    if (editMode) {
        // The same name needs no rename.
        if (enteredName != collectionName)
            message = ksHandler->collectionRename(collectionName, enteredName);
    } else {
        message = ksHandler->collectionCreate(enteredName);
    }

    if (!message.isEmpty()) {
        showError(message);
        // Returns with collectionName unchanged, so the next rename attempt still starts from the
        // old name.
        return;
    }

    collectionName = enteredName;
    QDialog::done(QDialog::Accepted);
}
