#pragma once
// Watches one external process and turns what happens to it into text:
// state changes, errors and the end of the process become status messages
// "<name>: <text>", and every chunk of standard output or standard error
// that matches one of a list of regular expressions is reported with the
// position of that expression in the list.
//
// The program and its arguments are handed to QProcess as a program and an
// argument list; no command line is ever put together from text or given to
// a shell.

#include <QList>
#include <QObject>
#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <memory>

class QTextDecoder;

class AppRunner : public QObject
{
    Q_OBJECT

public:
    // Bound for the process to end after a polite terminate request.
    static constexpr int kTerminateWaitMs = 3000;
    // Bound for the process to end after it was killed.
    static constexpr int kKillWaitMs = 3000;

    // name prefixes every status message; patterns are regular expressions
    // (default options), numbered by their position in the list.
    explicit AppRunner(const QString &name, const QStringList &patterns = QStringList(),
                       QObject *parent = nullptr);
    // A process still running is killed and waited for (at most kKillWaitMs).
    ~AppRunner() override;

    // Registers QProcess::ProcessState (declared by QProcess itself) for
    // queued connections (idempotent).
    static void registerMetaTypes();

    QString name() const { return m_name; }
    QStringList patterns() const { return m_patterns; }
    // Empty when every pattern is a valid regular expression; otherwise names
    // the first invalid one. An invalid pattern never matches.
    QString patternError() const;

    // The state last reported by the process.
    QProcess::ProcessState state() const { return m_state; }
    // The watched process, for settings such as the working directory or the
    // environment before start(). It stays owned by the runner.
    QProcess *process() const { return m_process; }

    // Starts program with arguments. The process's standard input is the
    // null device. Returns false (and starts nothing) while a process is
    // still starting or running; a program that cannot be started is
    // reported through the status messages.
    bool start(const QString &program, const QStringList &arguments = QStringList());
    // Ends a started process: terminate, wait at most kTerminateWaitMs, then
    // kill and wait at most kKillWaitMs. Returns true when it is not running.
    bool stop();

signals:
    void sigProcessStatusMessage(QProcess::ProcessState curState, QString message);
    void sigProcessRegExpMessageFound(int msgId, QString message);

private slots:
    void finished(int exitCode, QProcess::ExitStatus exitStatus);
    void stateChanged(QProcess::ProcessState newState);
    void errorOccurred(QProcess::ProcessError error);
    void readyReadProcessStandardOutput();
    void readyReadProcessStandardError();

private:
    QString formatMessage(const QString &text) const;
    // Matches one chunk of output against every pattern; channelTemplate is
    // the channel's text ("stdout: %1" or "stderr: %1").
    void reportMatches(const QString &text, const QString &channelTemplate);
    void resetDecoders();

    QProcess *m_process = nullptr;
    QProcess::ProcessState m_state = QProcess::NotRunning;
    QString m_name;
    QStringList m_patterns;

    // The compiled patterns, in list order.
    QList<QRegularExpression> m_expressions;
    // UTF-8 decoders that keep a character split between two reads whole.
    std::unique_ptr<QTextDecoder> m_stdoutDecoder;
    std::unique_ptr<QTextDecoder> m_stderrDecoder;
};
