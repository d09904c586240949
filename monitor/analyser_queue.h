#pragma once
// The record analyser's queue: event files analysed one at a time on a worker thread, in the
// order they came, each result handed back in the owner's thread. Stopping waits for the file
// being analysed and drops the rest.

#include "monitor/file_analyser.h"

#include <QObject>
#include <QStringList>
#include <QThread>

namespace monitor {

class TFileAnalyserQueue : public QObject {
    Q_OBJECT
public:
    explicit TFileAnalyserQueue(QObject* parent = nullptr);
    ~TFileAnalyserQueue() override;

    int FixedMult = 0;
    void Add(const QString& fileName);
    const QStringList& Waiting() const { return waiting_; }
    const QString& Current() const { return current_; }
    bool Busy() const { return !current_.isEmpty(); }

signals:
    // ok false with an empty error: the file was gone and is skipped.
    void Analysed(const QString& fileName, bool ok, const monitor::TFileIntensity& result, const QString& error);
    void Changed();

private:
    void Next();
    QThread thread_;
    QObject* worker_ = nullptr;
    QStringList waiting_;
    QString current_;
};

}  // namespace monitor

Q_DECLARE_METATYPE(monitor::TFileIntensity)
