/*
 * Builds a small modal progress window and updates it on request. Each setter repaints at once
 * instead of waiting for the event loop, so progress stays visible while the caller keeps the main
 * thread busy.
 */
#include "dialogextstart.h"

#include <QGridLayout>
#include <QLabel>
#include <QProgressBar>
#include <QVariant>

DialogExtStart::DialogExtStart(QWidget *parent)
    : QDialog(parent)
{
    // The form.
    setObjectName(QStringLiteral("DialogExtStart"));
    resize(kInitialWidth, kInitialHeight);
    setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Minimum);
    gridLayout = new QGridLayout(this);
    gridLayout->setObjectName(QStringLiteral("gridLayout"));
    statusLabel = new QLabel(this);
    statusLabel->setObjectName(QStringLiteral("statusLabel"));
    gridLayout->addWidget(statusLabel, 0, 0, Qt::AlignCenter);
    progressBar = new QProgressBar(this);
    progressBar->setObjectName(QStringLiteral("progressBar"));
    progressBar->setFormat(QString());
    gridLayout->addWidget(progressBar, 1, 0, Qt::AlignCenter);
    setWindowTitle(tr("Dialog"));
    statusLabel->setText(tr("Starting devices"));

    setWindowModality(Qt::ApplicationModal);
    // Changing window flags hides a window that is already shown, so this belongs in the
    // constructor.
    setWindowFlags(Qt::Tool | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint);
    progressBar->setProperty("flat", true);
    progressBar->setRange(0, kInitialMaximum);
    progressBar->repaint();
    progressBar->setValue(0);
    progressBar->repaint();
}

DialogExtStart::~DialogExtStart() = default;

void DialogExtStart::setStatusText(const QString &text)
{
    setWindowTitle(text);
    statusLabel->setText(text);
    repaint();
}

void DialogExtStart::setProgressMaximum(int maximum)
{
    // A current value outside the new range resets the bar, and a maximum of 0 turns it into a
    // busy indicator.
    progressBar->setRange(0, maximum);
    progressBar->repaint();
}

void DialogExtStart::setProgressValue(int value)
{
    // QProgressBar ignores values outside its range: 12 has no effect while the maximum is 10, so
    // raise the maximum first.
    progressBar->setValue(value);
    progressBar->repaint();
}
