/*
 * Shows the remaining seconds and accepts the dialog at zero, unless Cancel rejects it earlier. A
 * single-shot timer drives it: each timeout lowers the count, shows it and starts the timer again.
 * The first start is in the constructor, so the count depends on a running event loop, not on the
 * dialog being shown.
 */
#include "autoshutdowndialog.h"

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace {

constexpr int kMinimumWidthPx = 280;
constexpr int kMinimumHeightPx = 100;

} // namespace

AutoShutdownDialog::AutoShutdownDialog(int seconds, QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("AutoShutdownDialog"));
    // exec() keeps a modality that is already set, so the dialog blocks its parent window rather
    // than the whole application.
    setWindowModality(Qt::WindowModal);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    setWindowTitle(QCoreApplication::applicationName() + QStringLiteral(" - Auto Shutdown"));
    setMinimumSize(kMinimumWidthPx, kMinimumHeightPx);

    auto *layout = new QVBoxLayout(this);
    auto *titleLabel = new QLabel(tr("Auto Shutdown in"), this);
    titleLabel->setObjectName(QStringLiteral("titleLabel"));
    titleLabel->setStyleSheet(QStringLiteral("font: 16px;"));
    titleLabel->setAlignment(Qt::AlignHCenter);
    layout->addWidget(titleLabel);

    countLabel = new QLabel(this);
    countLabel->setObjectName(QStringLiteral("countLabel"));
    countLabel->setStyleSheet(QStringLiteral("font: 24px;"));
    countLabel->setAlignment(Qt::AlignHCenter);
    layout->addWidget(countLabel);

    auto *buttonBox = new QDialogButtonBox(this);
    buttonBox->setObjectName(QStringLiteral("buttonBox"));
    buttonBox->addButton(tr("Cancel"), QDialogButtonBox::RejectRole);
    connect(buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttonBox);

    // One more than asked, because slotCountDown() subtracts before it shows. With 10, the first
    // timeout shows 10 and the eleventh, about ten seconds later, shows 0 and accepts.
    remaining = seconds + 1;
    countTimer = new QTimer(this);
    countTimer->setSingleShot(true);
    connect(countTimer, &QTimer::timeout, this, &AutoShutdownDialog::slotCountDown);
    countTimer->start(kFirstCountDelayMs);
}

void AutoShutdownDialog::slotCountDown()
{
    --remaining;
    countLabel->setText(QString::number(remaining));
    // Zero or a negative start accepts on the first timeout; the timer is not started again then.
    if (remaining > 0)
        countTimer->start(kCountIntervalMs);
    else
        accept();
}
