/*
 * Shows the parser's help lines in a read-only, window-modal dialog with an OK button. The
 * constructor does all the work: it reads the lines once, so a dialog already built does not
 * follow later changes in the parser.
 */
#include "uploaderhelpdialog.h"

#include "commandlineparser.h"

#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QScreen>
#include <QVBoxLayout>

namespace {

// Share of the primary screen's available geometry the dialog takes.
constexpr double kScreenShare = 0.35;

} // namespace

UploaderHelpDialog::UploaderHelpDialog(const QString &title, CommandLineParser *parser,
                                       QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("UploaderHelpDialog"));
    setWindowTitle(title);
    setWindowModality(Qt::WindowModal);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Minimum);
    // Both sides use the same share, cut to whole pixels: 1366 x 728 available gives 478 x 254.
    // With no screen the layout decides the size.
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect available = screen->availableGeometry();
        resize(int(available.width() * kScreenShare), int(available.height() * kScreenShare));
    }

    auto *layout = new QVBoxLayout(this);
    textArea = new QPlainTextEdit(this);
    textArea->setObjectName(QStringLiteral("textArea"));
    textArea->setReadOnly(true);
    textArea->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    layout->addWidget(textArea);

    auto *buttonBox = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    buttonBox->setObjectName(QStringLiteral("buttonBox"));
    connect(buttonBox, &QDialogButtonBox::accepted, this, &QDialog::accept);
    layout->addWidget(buttonBox);

    // A null parser gives an empty text area. The joined text is escaped below, so angle brackets
    // in the help stay visible, while the pre element preserves its column alignment.
    const QString text = parser ? parser->helpLines().join(QStringLiteral("\r\n")) : QString();
    textArea->appendHtml(QStringLiteral("<html><head/><body><pre>") + text.toHtmlEscaped()
                         + QStringLiteral("</pre></body></html>"));
}
