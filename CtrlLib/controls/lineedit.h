#pragma once
// LineEdit: a text field with a committed text. A text set from outside is
// committed at once; what the user types is announced once by
// textEditing() shortly after it starts to differ, committed by Return
// (textSaved) and taken back by Escape (textReset).

#include <QLineEdit>
#include <QTimer>

class LineEdit : public QLineEdit
{
    Q_OBJECT

public:
    explicit LineEdit(QWidget *parent = nullptr);

    QString getSavedText() const { return savedText; }
    bool isEditing() const { return editing; }

signals:
    void textSaved(QString text);
    void gotFocus();
    void textReset();
    void textEditing();

public slots:
    // Hides QLineEdit::setText: the text becomes the committed one as well.
    void setText(QString text);
    void saveText();
    void resetText();
    void checkForNewText();

protected:
    void focusInEvent(QFocusEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

    QTimer editCheckTimer;

private:
    QString savedText;
    bool editing = false;
};
