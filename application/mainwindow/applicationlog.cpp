/*
 * Displays the application log in a read-only pane under an optional row of clear, save and print
 * buttons. The pane holds no text of its own: it is attached to the log's document, so new lines
 * appear through that document and the buttons hand their work to the log. The autoScroll flag
 * links the scroll and text events: scrolling sets it, and text, resize and show events move the
 * view to the end only while it is set.
 */
#include "applicationlog.h"

#include "applog.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QSpacerItem>
#include <QTextDocument>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariant>

namespace {

constexpr int kFormWidth = 324;
constexpr int kFormHeight = 283;
constexpr int kFormSpacing = 2;
constexpr int kFormMargin = 2;
constexpr int kButtonRowMargin = 2;
constexpr int kToolIconSize = 16;
constexpr int kButtonSpacerWidth = 224;
constexpr int kButtonSpacerHeight = 19;

// The parent owns the returned button. Its clicked signal is left for the constructor to connect.
QToolButton *makeToolButton(QWidget *parent, const char *objectName, const QString &iconPath,
                            const QString &toolTip)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(QString::fromLatin1(objectName));
    button->setIcon(QIcon(iconPath));
    button->setIconSize(QSize(kToolIconSize, kToolIconSize));
    button->setToolTip(toolTip);
    button->setText(QStringLiteral("..."));
    return button;
}

} // namespace

ApplicationLog::ApplicationLog(bool hideButtons, QString type, QWidget *parent)
    : QWidget(parent)
{
    // This must come first, because everything below uses the widgets it creates.
    setupForm();

    // The pane shows the log's own document; the log keeps owning it.
    if (_AppLog *log = _AppLog::instance())
        plainTextEdit->setDocument(log->document());
    plainTextEdit->setReadOnly(true);
    plainTextEdit->setWordWrapMode(QTextOption::NoWrap);

    // The type is only stored here as a dynamic property of the text pane; it selects nothing in
    // this class.
    plainTextEdit->setProperty("type", type);
    // Following starts switched on, so a new pane shows the latest lines until the user scrolls
    // up.
    autoScroll = true;

    connect(toolButtonClear, &QToolButton::clicked, this,
            &ApplicationLog::onToolButtonClear_clicked);
    connect(toolButtonSave, &QToolButton::clicked, this, &ApplicationLog::onToolButtonSave_clicked);
    connect(toolButtonPrint, &QToolButton::clicked, this,
            &ApplicationLog::onToolButtonPrint_clicked);
    // This signal comes from the user's scrolling and also from followEnd's own setValue. The
    // latter lands on the maximum, so it leaves autoScroll on.
    connect(plainTextEdit->verticalScrollBar(), &QScrollBar::valueChanged, this,
            &ApplicationLog::onVScrollChanged);
    connect(plainTextEdit, &QPlainTextEdit::textChanged, this, &ApplicationLog::onTextChanged);

    // The buttons still exist and stay connected when hidden; only the row disappears and the
    // layout gives its space to the text.
    if (hideButtons)
        buttonWidget->hide();
}

ApplicationLog::~ApplicationLog() = default;

void ApplicationLog::setupForm()
{
    setObjectName(QStringLiteral("ApplicationLog"));
    resize(kFormWidth, kFormHeight);
    setWindowTitle(QStringLiteral("Form"));

    auto *gridLayout = new QGridLayout(this);
    gridLayout->setObjectName(QStringLiteral("gridLayout"));
    gridLayout->setSpacing(kFormSpacing);
    gridLayout->setContentsMargins(kFormMargin, kFormMargin, kFormMargin, kFormMargin);

    auto *verticalLayout = new QVBoxLayout();
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));

    // The buttons sit in a widget of their own rather than directly in the layout, so that a
    // single hide() removes the whole row.
    buttonWidget = new QWidget(this);
    buttonWidget->setObjectName(QStringLiteral("buttonWidget"));
    auto *horizontalLayout = new QHBoxLayout(buttonWidget);
    horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
    horizontalLayout->setContentsMargins(kButtonRowMargin, kButtonRowMargin, kButtonRowMargin,
                                         kButtonRowMargin);
    toolButtonClear = makeToolButton(buttonWidget, "toolButtonClear",
                                     QStringLiteral(":/widgets/images/Delete_16.png"),
                                     tr("Clear all log data"));
    toolButtonSave = makeToolButton(buttonWidget, "toolButtonSave",
                                    QStringLiteral(":/widgets/images/Save_16.png"),
                                    tr("Save log data"));
    toolButtonPrint = makeToolButton(buttonWidget, "toolButtonPrint",
                                     QStringLiteral(":/widgets/images/Printer_16.png"),
                                     tr("Print log data"));
    horizontalLayout->addWidget(toolButtonClear);
    horizontalLayout->addWidget(toolButtonSave);
    horizontalLayout->addWidget(toolButtonPrint);
    // The expanding spacer takes the spare width and keeps the buttons at the left edge.
    horizontalLayout->addItem(new QSpacerItem(kButtonSpacerWidth, kButtonSpacerHeight,
                                              QSizePolicy::Expanding, QSizePolicy::Minimum));
    verticalLayout->addWidget(buttonWidget);

    plainTextEdit = new QPlainTextEdit(this);
    plainTextEdit->setObjectName(QStringLiteral("plainTextEdit"));
    plainTextEdit->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    plainTextEdit->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    plainTextEdit->setUndoRedoEnabled(false);
    plainTextEdit->setLineWrapMode(QPlainTextEdit::NoWrap);
    plainTextEdit->setReadOnly(true);
    verticalLayout->addWidget(plainTextEdit);

    gridLayout->addLayout(verticalLayout, 0, 0);
}

void ApplicationLog::onToolButtonClear_clicked()
{
    if (_AppLog *log = _AppLog::instance())
        log->ClearLogLines(this);
}

void ApplicationLog::onToolButtonSave_clicked()
{
    if (_AppLog *log = _AppLog::instance())
        log->SaveLogLines(this);
}

void ApplicationLog::onToolButtonPrint_clicked()
{
    if (_AppLog *log = _AppLog::instance())
        log->PrintLogLines(this);
}

// With a maximum of 200, a value of 150 turns following off and 200 turns it on again. When all
// the text fits, value and maximum are both 0, which counts as being at the bottom.
void ApplicationLog::onVScrollChanged(int value)
{
    // Scrolling up stops following the log; back at the bottom it resumes.
    autoScroll = value == plainTextEdit->verticalScrollBar()->maximum();
}

// A longer document raises the scroll bar's maximum without moving its value, so the view would
// stay behind the new lines without this call.
void ApplicationLog::onTextChanged()
{
    followEnd();
}

// A new height changes how many lines fit and with it the scroll range, so the old position may no
// longer be the end.
void ApplicationLog::resizeEvent(QResizeEvent *event)
{
    Q_UNUSED(event)
    followEnd();
}

// Lines may have arrived while the pane was hidden, so the end is sought again when it appears.
void ApplicationLog::showEvent(QShowEvent *event)
{
    Q_UNUSED(event)
    followEnd();
}

void ApplicationLog::followEnd()
{
    // A reader who has scrolled up keeps their place, whichever event led here.
    if (!autoScroll)
        return;
    // The maximum is read at the moment of the call, since text and size changes move it; a stored
    // value could stop short of the last line.
    QScrollBar *bar = plainTextEdit->verticalScrollBar();
    bar->setValue(bar->maximum());
}
