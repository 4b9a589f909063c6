/*
 * Builds a window-modal dialog with an icon, a read-only text area and an OK button in one column,
 * and fills it through setText. The widgets are children of the dialog, so Qt deletes them with
 * it. Until setText is called the text is empty and the icon is the warning sign, so a caller sets
 * the text before running the dialog.
 */
#include "commandlinedialog.h"

#include "buildinfo.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScreen>
#include <QStyle>
#include <QVBoxLayout>
#include <QVariant>

namespace {

// Share of the primary screen's available geometry the dialog takes.
constexpr double kWidthShare = 0.4;
constexpr double kHeightShare = 0.8;

} // namespace

CommandLineDialog::CommandLineDialog(const QString &title, QWidget *parent)
    : QDialog(parent)
{
    Q_UNUSED(title)
    setObjectName(QStringLiteral("CommandLineDialog"));
    // The build date is a dynamic property of the application object, so it must be set before the
    // dialog is created; otherwise the caption ends after "Date ".
    const QCoreApplication *app = QCoreApplication::instance();
    setWindowTitle(QCoreApplication::applicationName() + QStringLiteral(" - Version ")
                   + QCoreApplication::applicationVersion() + QStringLiteral(" - Date ")
                   + (app ? app->property(BuildInfo::kBuildDateProperty).toString() : QString()));
    setWindowModality(Qt::WindowModal);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Minimum);
    // Without a screen the size is left to the layout. Fractions are cut off: 1366 x 728 available
    // gives 546 x 582.
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect available = screen->availableGeometry();
        resize(int(available.width() * kWidthShare), int(available.height() * kHeightShare));
    }

    auto *layout = new QVBoxLayout(this);
    iconLabel = new QLabel(this);
    iconLabel->setObjectName(QStringLiteral("iconLabel"));
    iconLabel->setPixmap(
        style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(kIconSizePx, kIconSizePx));
    layout->addWidget(iconLabel);

    textArea = new QPlainTextEdit(this);
    textArea->setObjectName(QStringLiteral("textArea"));
    textArea->setReadOnly(true);
    textArea->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    layout->addWidget(textArea);

    auto *buttonBox = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    buttonBox->setObjectName(QStringLiteral("buttonBox"));
    connect(buttonBox, &QDialogButtonBox::accepted, this, &QDialog::accept);
    layout->addWidget(buttonBox);
}

void CommandLineDialog::setText(const QString &text, int icon)
{
    // appendHtml adds a paragraph after what is there, so the previous text has to go first.
    textArea->clear();
    iconLabel->setPixmap(style()
                             ->standardIcon(QStyle::StandardPixmap(icon))
                             .pixmap(kIconSizePx, kIconSizePx));
    // Escaping keeps a text such as "<port>" from being read as a tag, and the pre element keeps
    // its line breaks and runs of spaces.
    textArea->appendHtml(QStringLiteral("<html><head/><body><pre>") + text.toHtmlEscaped()
                         + QStringLiteral("</pre></body></html>"));
}
