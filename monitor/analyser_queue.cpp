#include "monitor/analyser_queue.h"

#include <QMetaObject>

namespace monitor {

TFileAnalyserQueue::TFileAnalyserQueue(QObject* parent) : QObject(parent), worker_(new QObject) {
    qRegisterMetaType<TFileIntensity>();
    worker_->moveToThread(&thread_);
    connect(&thread_, &QThread::finished, worker_, &QObject::deleteLater);
    thread_.start();
}

TFileAnalyserQueue::~TFileAnalyserQueue() {
    waiting_.clear();
    thread_.quit();
    thread_.wait();
}

void TFileAnalyserQueue::Add(const QString& fileName) {
    waiting_.append(fileName);
    emit Changed();
    if (!Busy())
        Next();
}

void TFileAnalyserQueue::Next() {
    if (waiting_.isEmpty()) {
        current_.clear();
        emit Changed();
        return;
    }
    current_ = waiting_.takeFirst();
    emit Changed();
    const QString file = current_;
    const int mult = FixedMult;
    QMetaObject::invokeMethod(worker_, [this, file, mult] {
        QString error;
        const auto r = AnalyseRecordFile(file, mult, &error);
        const TFileIntensity result = r ? *r : TFileIntensity{};
        const bool ok = r.has_value();
        QMetaObject::invokeMethod(this, [this, file, ok, result, error] {
            emit Analysed(file, ok, result, error);
            Next();
        }, Qt::QueuedConnection);
    }, Qt::QueuedConnection);
}

}  // namespace monitor
