#pragma once
// A program run as a hidden child process: its standard output and error read as they come,
// decoded and cut into the lines a memo shows, and lines written to its standard input. The
// program and its arguments are given as a list and started directly: no shell ever parses a
// command text. A callback sees every completed line and, while a line is being built, each
// time a '>' has just been added (a prompt). Everything here runs in the thread that owns
// the runner (the GUI thread); the output arrives in chunks through the toolkit's events.

#include <QByteArray>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringConverter>
#include <QStringList>

#include <functional>
#include <memory>

namespace core {

class TConsoleRunner : public QObject {
    Q_OBJECT
public:
    // workDir: the child's current folder (none: the program's folder).
    TConsoleRunner(QString program, QStringList arguments, QString workDir = QString(), QObject* parent = nullptr);
    // Ends the child when it still runs (input closed first, then terminated, then killed).
    ~TConsoleRunner() override;

    // Starts the child. False with ErrorText() when it could not be started.
    bool Start();
    // Writes the text and a line end to the child's input; the bytes written, -1 when the
    // child does not run.
    qint64 WriteLine(const QString& text);
    // No more input: the child sees the end of its input.
    void CloseInput();
    // Waits (running events) until the child has ended or the time is up; true when ended.
    bool WaitFinished(int ms);

    bool Running() const;
    bool Finished() const { return finished_; }
    int ExitCode() const { return exitCode_; }
    QString ErrorText() const { return error_; }
    // The memo's lines; the last is the line being built.
    const QStringList& Lines() const { return lines_; }

    // Called with each completed line and at each prompt.
    std::function<void(const QString& line)> onLine;
    // Called once the child has ended and its output is read to the end.
    std::function<void(int exitCode)> onFinished;
    // Called after each chunk changed the lines.
    std::function<void()> onChanged;

    // The line cutting, public for its tests: takes a decoded piece of output.
    void Feed(const QString& text);

private:
    void ReadAll();
    void OnFinished(int code, QProcess::ExitStatus status);

    QString program_;
    QStringList arguments_;
    QString workDir_;
    QProcess process_;
    QStringDecoder decoder_;
    QStringList lines_{QString()};
    bool lastWasCR_ = false;
    bool finished_ = false;
    int exitCode_ = -1;
    QString error_;
};

}  // namespace core
