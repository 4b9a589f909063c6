#include "apprunner.h"

#include <QTextCodec>
#include <QTextDecoder>

namespace {

// MIB enum of UTF-8, the encoding of the watched process's output.
constexpr int kUtf8Mib = 106;

} // namespace

AppRunner::AppRunner(const QString &name, const QStringList &patterns, QObject *parent)
    : QObject(parent)
    , m_process(new QProcess(this))
    , m_name(name)
    , m_patterns(patterns)
{
    registerMetaTypes();

    // The patterns never change, so each is compiled once; an invalid one
    // stays invalid and never matches.
    m_expressions.reserve(m_patterns.size());
    for (const QString &pattern : qAsConst(m_patterns)) {
        QRegularExpression expression(pattern);
        expression.optimize();
        m_expressions.append(expression);
    }
    resetDecoders();

    connect(m_process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished),
            this, &AppRunner::finished);
    connect(m_process, &QProcess::stateChanged, this, &AppRunner::stateChanged);
    connect(m_process, &QProcess::errorOccurred, this, &AppRunner::errorOccurred);
    connect(m_process, &QProcess::readyReadStandardOutput,
            this, &AppRunner::readyReadProcessStandardOutput);
    connect(m_process, &QProcess::readyReadStandardError,
            this, &AppRunner::readyReadProcessStandardError);
}

AppRunner::~AppRunner()
{
    // No status messages from a runner that is going away; the process is
    // ended here so that QProcess never has to do it in its own destructor.
    disconnect(m_process, nullptr, this, nullptr);
    if (m_process->state() != QProcess::NotRunning) {
        m_process->kill();
        m_process->waitForFinished(kKillWaitMs);
    }
}

void AppRunner::registerMetaTypes()
{
    qRegisterMetaType<QProcess::ProcessState>("QProcess::ProcessState");
}

QString AppRunner::patternError() const
{
    for (int i = 0; i < m_expressions.size(); ++i) {
        const QRegularExpression &expression = m_expressions.at(i);
        if (!expression.isValid()) {
            return tr("Pattern %1 \"%2\" is not a valid regular expression: %3 at offset %4")
                .arg(i)
                .arg(m_patterns.at(i), expression.errorString())
                .arg(expression.patternErrorOffset());
        }
    }
    return QString();
}

bool AppRunner::start(const QString &program, const QStringList &arguments)
{
    if (m_process->state() != QProcess::NotRunning)
        return false;

    resetDecoders();
    // The runner never writes to the process: a program that reads its
    // standard input sees its end at once instead of waiting forever.
    m_process->setStandardInputFile(QProcess::nullDevice());
    m_process->start(program, arguments);
    return true;
}

bool AppRunner::stop()
{
    if (m_process->state() == QProcess::NotRunning)
        return true;

    m_process->terminate();
    if (!m_process->waitForFinished(kTerminateWaitMs)) {
        m_process->kill();
        m_process->waitForFinished(kKillWaitMs);
    }
    return m_process->state() == QProcess::NotRunning;
}

QString AppRunner::formatMessage(const QString &text) const
{
    return QStringLiteral("%1: %2").arg(m_name, text);
}

void AppRunner::finished(int exitCode, QProcess::ExitStatus exitStatus)
{
    // Reported the same way for every exit code and status: a non-zero exit
    // code shows in the "Not running" state text, a crash in errorOccurred.
    Q_UNUSED(exitCode)
    Q_UNUSED(exitStatus)
    emit sigProcessStatusMessage(m_process->state(), formatMessage(tr("Finished cleanly.")));
}

void AppRunner::stateChanged(QProcess::ProcessState newState)
{
    m_state = newState;

    QString stateText;
    switch (newState) {
    case QProcess::NotRunning:
        stateText = tr("Not running - Exitcode:%1").arg(m_process->exitCode());
        break;
    case QProcess::Starting:
        stateText = tr("Starting");
        break;
    default:
        stateText = tr("Running");
        break;
    }

    emit sigProcessStatusMessage(
        m_state,
        formatMessage(tr("Changed state to: %1-%2").arg(static_cast<int>(newState)).arg(stateText)));
}

void AppRunner::errorOccurred(QProcess::ProcessError error)
{
    QString errorText;
    switch (error) {
    case QProcess::FailedToStart:
        errorText = tr("Failed to start");
        break;
    case QProcess::Crashed:
        errorText = tr("Crashed");
        break;
    case QProcess::Timedout:
        errorText = tr("Timedout");
        break;
    case QProcess::WriteError:
        errorText = tr("Write error");
        break;
    case QProcess::UnknownError:
        errorText = tr("Unknown error");
        break;
    default:
        // QProcess::ReadError and any value QProcess may add later.
        errorText = tr("Unknown error %1").arg(static_cast<int>(error));
        break;
    }

    emit sigProcessStatusMessage(
        m_state,
        formatMessage(tr("Error occurred: %1 Exitcode: %2").arg(errorText).arg(m_process->exitCode())));
}

void AppRunner::readyReadProcessStandardOutput()
{
    const QString text = m_stdoutDecoder->toUnicode(m_process->readAllStandardOutput());
    reportMatches(text, QStringLiteral("stdout: %1"));
}

void AppRunner::readyReadProcessStandardError()
{
    const QString text = m_stderrDecoder->toUnicode(m_process->readAllStandardError());
    reportMatches(text, QStringLiteral("stderr: %1"));
}

void AppRunner::reportMatches(const QString &text, const QString &channelTemplate)
{
    if (text.isEmpty())
        return;

    // Every matching pattern reports the whole chunk under its own number.
    for (int i = 0; i < m_expressions.size(); ++i) {
        const QRegularExpression &expression = m_expressions.at(i);
        if (expression.isValid() && expression.match(text).hasMatch())
            emit sigProcessRegExpMessageFound(i, channelTemplate.arg(text));
    }
}

void AppRunner::resetDecoders()
{
    QTextCodec *utf8 = QTextCodec::codecForMib(kUtf8Mib);
    m_stdoutDecoder.reset(utf8->makeDecoder());
    m_stderrDecoder.reset(utf8->makeDecoder());
}
