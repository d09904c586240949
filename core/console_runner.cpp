#include "core/console_runner.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

namespace core {

TConsoleRunner::TConsoleRunner(QString program, QStringList arguments, QString workDir, QObject* parent)
    : QObject(parent),
      program_(std::move(program)),
      arguments_(std::move(arguments)),
      workDir_(std::move(workDir)),
      process_(this),
      decoder_(QStringDecoder::System) {
    // Standard output and error reach the one memo, as the console showed them.
    process_.setProcessChannelMode(QProcess::MergedChannels);
    connect(&process_, &QProcess::readyReadStandardOutput, this, [this] { ReadAll(); });
    connect(&process_, &QProcess::finished, this, [this](int code, QProcess::ExitStatus st) { OnFinished(code, st); });
    connect(&process_, &QProcess::errorOccurred, this, [this](QProcess::ProcessError e) {
        if (e == QProcess::FailedToStart && !finished_) {
            error_ = QStringLiteral("TConProcWin: Console create error (%1)").arg(process_.errorString());
            finished_ = true;
            if (onFinished)
                onFinished(-1);
        }
    });
}

TConsoleRunner::~TConsoleRunner() {
    if (process_.state() == QProcess::NotRunning)
        return;
    // Nothing may call back into an owner that is going.
    onLine = nullptr;
    onFinished = nullptr;
    onChanged = nullptr;
    process_.closeWriteChannel();
    process_.terminate();
    if (!process_.waitForFinished(1000)) {
        process_.kill();
        process_.waitForFinished(1000);
    }
}

bool TConsoleRunner::Start() {
    finished_ = false;
    exitCode_ = -1;
    error_.clear();
    process_.setWorkingDirectory(workDir_.isEmpty() ? QCoreApplication::applicationDirPath() : workDir_);
    // The program and each argument are handed to the system as they are: no shell parses them.
    process_.start(program_, arguments_, QIODevice::ReadWrite);
    if (!process_.waitForStarted(5000)) {
        if (error_.isEmpty())
            error_ = QStringLiteral("TConProcWin: Console create error (%1)").arg(process_.errorString());
        finished_ = true;
        return false;
    }
    return true;
}

qint64 TConsoleRunner::WriteLine(const QString& text) {
    if (process_.state() != QProcess::Running)
        return -1;
    const QByteArray bytes = (text + QLatin1Char('\n')).toLocal8Bit();
    return process_.write(bytes);
}

void TConsoleRunner::CloseInput() { process_.closeWriteChannel(); }

bool TConsoleRunner::Running() const { return process_.state() != QProcess::NotRunning; }

bool TConsoleRunner::WaitFinished(int ms) {
    QElapsedTimer t;
    t.start();
    while (!finished_ && t.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        if (!finished_)
            QThread::msleep(1);
    }
    return finished_;
}

void TConsoleRunner::ReadAll() {
    const QByteArray chunk = process_.readAllStandardOutput();
    if (chunk.isEmpty())
        return;
    Feed(decoder_.decode(chunk));
}

void TConsoleRunner::Feed(const QString& text) {
    if (text.isEmpty())
        return;
    for (const QChar ch : text) {
        if (ch == QLatin1Char('\r') || (ch == QLatin1Char('\n') && !lastWasCR_)) {
            // A CR, or a line end of its own: the line is complete (CR LF counts once).
            const QString line = lines_.back();
            if (onLine)
                onLine(line);
            if (!line.isEmpty())
                lines_.append(QString());
            lastWasCR_ = ch == QLatin1Char('\r');
            continue;
        }
        if (ch == QLatin1Char('\n')) {
            lastWasCR_ = false;
            continue;
        }
        lastWasCR_ = false;
        lines_.back() += ch;
        if (ch == QLatin1Char('>') && onLine)
            onLine(lines_.back());
    }
    if (onChanged)
        onChanged();
}

void TConsoleRunner::OnFinished(int code, QProcess::ExitStatus status) {
    // What the child wrote last is read before its end is told.
    ReadAll();
    exitCode_ = status == QProcess::NormalExit ? code : -1;
    finished_ = true;
    if (onFinished)
        onFinished(exitCode_);
}

}  // namespace core
