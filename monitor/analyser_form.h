#pragma once
// The file analyser window: the files waiting and the one being analysed; each result becomes
// an alarm row with its channel texts. GUI thread only.

#include "monitor/analyser_queue.h"

#include <QWidget>

class QLabel;
class QListWidget;

namespace monitor {

class TRSSFileAnalizeWin : public QWidget {
    Q_OBJECT
public:
    explicit TRSSFileAnalizeWin(QWidget* parent = nullptr);
    TFileAnalyserQueue& Queue() { return *queue_; }
    void AnalizeFile(const QString& fileName);

private:
    void Report(const QString& fileName, bool ok, const TFileIntensity& r, const QString& error);
    void Sync();
    TFileAnalyserQueue* queue_ = nullptr;
    QListWidget* list_ = nullptr;
    QLabel* info_ = nullptr;
};

// Queues an event file (direct reception does so while groups are in use); the window is
// created on first use and shows itself when more than one file waits.
bool AnalizeFile(const QString& fileName);
void FreeRSSFileAnalizeWin();

}  // namespace monitor
