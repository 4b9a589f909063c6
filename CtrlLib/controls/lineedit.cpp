/*
 * Keeps a committed copy beside the visible text and compares the two after typing pauses.
 * saveText copies the field into it, resetText copies it back, and both end the editing state that
 * checkForNewText begins.
 */
#include "lineedit.h"

#include <QKeyEvent>

namespace {

constexpr int kEditCheckDelayMs = 200;

} // namespace

LineEdit::LineEdit(QWidget *parent) : QLineEdit(parent)
{
    editCheckTimer.setSingleShot(true);
    editCheckTimer.setInterval(kEditCheckDelayMs);
    // Each keystroke restarts the timer: keys at 0 and 150 ms lead to one check at 350 ms.
    connect(this, SIGNAL(textEdited(QString)), &editCheckTimer, SLOT(start()));
    connect(&editCheckTimer, SIGNAL(timeout()), this, SLOT(checkForNewText()));
    connect(this, SIGNAL(returnPressed()), this, SLOT(saveText()));
}

void LineEdit::setText(QString text)
{
    savedText = text;
    QLineEdit::setText(text);
}

void LineEdit::saveText()
{
    savedText = QLineEdit::text();
    editing = false;
    emit textSaved(savedText);
}

void LineEdit::resetText()
{
    QLineEdit::setText(savedText);
    // A check still pending from the last keystroke is dropped with the edit.
    editCheckTimer.stop();
    editing = false;
    emit textReset();
}

void LineEdit::checkForNewText()
{
    if (editing)
        return;
    if (QLineEdit::text() != savedText) {
        editing = true;
        emit textEditing();
    }
}

void LineEdit::focusInEvent(QFocusEvent *event)
{
    QLineEdit::focusInEvent(event);
    emit gotFocus();
}

void LineEdit::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        resetText();
        // Accepting Escape keeps it from the parents, where a dialog would close on it.
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}
