/*
 * Builds the dialog in two steps: buildForm() creates the widgets, their layouts and the button
 * box, then the constructor puts the texts into them. Name and version come from the application
 * object, build date and time from properties set on it, and the licence and logo from compiled-in
 * resources. Everything is read once during construction, so later changes to those properties do
 * not reach an open dialog.
 */
#include "aboutdialog.h"

#include "buildinfo.h"

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QFile>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QSpacerItem>
#include <QTextEdit>
#include <QVBoxLayout>
#include <QVariant>

namespace {

constexpr int kFormWidthPx = 558;
constexpr int kFormHeightPx = 354;
constexpr int kLogoSizePx = 128;
constexpr int kTextSpacingPx = 12;
constexpr int kEulaMinWidthPx = 400;
constexpr int kEulaMinHeightPx = 200;

// Gives an empty string when no application object exists or the property was not set, so the
// labels then show gaps rather than failing.
QString appProperty(const char *name)
{
    const QCoreApplication *app = QCoreApplication::instance();
    return app ? app->property(name).toString() : QString();
}

} // namespace

AboutDialog::AboutDialog(QWidget *parent)
    : QDialog(parent)
{
    // Must come first: the label and text pointers used below are null until it has run. It also
    // sets a placeholder title, which is replaced here.
    buildForm();
    setWindowFlags(Qt::Tool | Qt::MSWindowsFixedSizeDialogHint);
    setWindowTitle(tr("About %1").arg(QCoreApplication::applicationName()));

    const QString company = QString::fromLatin1(kLegalCompanyName);
    const QString buildDate = appProperty(BuildInfo::kBuildDateProperty);
    lblProgramTitle->setText(company + QLatin1Char(' ') + QCoreApplication::applicationName()
                             + QStringLiteral(" - Version ") + QCoreApplication::applicationVersion());
    // Both values go into one arg() call, which fills the places in a single pass, so a percent
    // sign within the date is not taken for another place.
    lblBuildDate->setText(
        tr("Build - %1 at %2").arg(buildDate, appProperty(BuildInfo::kBuildTimeProperty)));
    // The year is the first four characters of the build date, so the date has to begin with it:
    // "2031-05-02" gives "2031". An empty date leaves the year out.
    lblRights->setText(tr("Copyright (C) %1 %2. All rights reserved.").arg(buildDate.left(4), company));

    // The licence is compiled in, so a failed open means a broken build; qFatal() then ends the
    // process instead of showing the dialog without it.
    QFile eula(QString::fromLatin1(kEulaResource));
    if (!eula.open(QIODevice::ReadOnly))
        qFatal("Unable to access the EULA file");
    QByteArray bytes = eula.readAll();
    // The text ends at the first NUL byte: "abc\0def" becomes "abc". Without one, indexOf()
    // returns -1 and all bytes are kept.
    const int nul = bytes.indexOf('\0');
    if (nul >= 0)
        bytes.truncate(nul);
    textEULA->setHtml(QString::fromUtf8(bytes));

    const QString url = QString::fromLatin1(kUpdatesUrl);
    // One arg() call fills both places of %1, the link's target and its visible text.
    lblUpdates->setText(
        tr("<p>Visit <a href=\"%1\"><span style=\" text-decoration: underline; color:#0000ff;\">%1</span></a> for updates.</p>")
            .arg(url));
    lblUpdates->setTextFormat(Qt::RichText);
    lblUpdates->setTextInteractionFlags(Qt::TextBrowserInteraction);
    // The label hands a clicked link to the desktop itself, so no slot for linkActivated() is
    // needed.
    lblUpdates->setOpenExternalLinks(true);
}

void AboutDialog::buildForm()
{
    setObjectName(QStringLiteral("AboutDialog"));
    resize(kFormWidthPx, kFormHeightPx);
    setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Minimum);
    setWindowTitle(QStringLiteral("Dialog"));

    auto *gridLayout = new QGridLayout(this);
    gridLayout->setObjectName(QStringLiteral("gridLayout"));
    auto *horizontalLayout = new QHBoxLayout();
    horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));

    auto *verticalLayout_2 = new QVBoxLayout();
    verticalLayout_2->setObjectName(QStringLiteral("verticalLayout_2"));
    lblLogo = new QLabel(this);
    lblLogo->setObjectName(QStringLiteral("lblLogo"));
    lblLogo->setFixedSize(kLogoSizePx, kLogoSizePx);
    lblLogo->setPixmap(QPixmap(QString::fromLatin1(kLogoResource)));
    // Scales the picture to the label's fixed square without keeping its proportions, so the logo
    // should be square.
    lblLogo->setScaledContents(true);
    verticalLayout_2->addWidget(lblLogo);
    // The stretching spacer takes the spare height below the logo and keeps it at the top.
    verticalLayout_2->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));
    horizontalLayout->addLayout(verticalLayout_2);

    auto *verticalLayout = new QVBoxLayout();
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    verticalLayout->setSpacing(kTextSpacingPx);
    lblProgramTitle = new QLabel(this);
    lblProgramTitle->setObjectName(QStringLiteral("lblProgramTitle"));
    lblProgramTitle->setStyleSheet(QStringLiteral("font: 75 10pt \"MS Shell Dlg 2\";"));
    lblBuildDate = new QLabel(this);
    lblBuildDate->setObjectName(QStringLiteral("lblBuildDate"));
    lblRights = new QLabel(this);
    lblRights->setObjectName(QStringLiteral("lblRights"));
    textEULA = new QTextEdit(this);
    textEULA->setObjectName(QStringLiteral("textEULA"));
    textEULA->setReadOnly(true);
    textEULA->setMinimumSize(kEulaMinWidthPx, kEulaMinHeightPx);
    lblUpdates = new QLabel(this);
    lblUpdates->setObjectName(QStringLiteral("lblUpdates"));
    for (QLabel *label : {lblProgramTitle, lblBuildDate, lblRights, lblUpdates})
        label->setAlignment(Qt::AlignCenter);
    verticalLayout->addWidget(lblProgramTitle);
    verticalLayout->addWidget(lblBuildDate);
    verticalLayout->addWidget(lblRights);
    verticalLayout->addWidget(textEULA);
    verticalLayout->addWidget(lblUpdates);
    horizontalLayout->addLayout(verticalLayout);
    gridLayout->addLayout(horizontalLayout, 0, 0);

    buttonBox = new QDialogButtonBox(QDialogButtonBox::Close, Qt::Horizontal, this);
    // connectSlotsByName() matches this name with on_buttonBox_accepted(); renaming only one of
    // the two loses that connection.
    buttonBox->setObjectName(QStringLiteral("buttonBox"));
    gridLayout->addWidget(buttonBox, 1, 0);
    connect(buttonBox, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // The slots named on_<object>_<signal> are tied up by name, as a form
    // would do.
    QMetaObject::connectSlotsByName(this);
}

void AboutDialog::on_buttonBox_accepted()
{
    close();
}
