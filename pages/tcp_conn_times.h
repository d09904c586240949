#pragma once
// The TCP connection times without their window: the operator enters one date and time,
// it becomes a number of minutes from now (2 minutes .. 20 days) and goes to every listed
// recorder in turn with command 0x1101, each recorder's outcome in its row. The window
// (tcp_conn_time_dlg.h) shows it; everything runs in the GUI thread.

#include "core/lang.h"
#include "link/rss/rss_command_layer.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

namespace pages {

constexpr uint32_t WM_CONN_TIME_STEP = 0x400 + 100;
constexpr int kMinConnMinutes = 2;
constexpr int kMaxConnMinutes = 28800;  // 20 days

// The texts of the connection times, Russian and English.
core::TTextTable& ConnTimeTexts();

// The edit's format.
QString ConnTimeText(const QDateTime& t);
// The edit's text as a time; invalid when it is none.
QDateTime ParseConnTime(const QString& text);
// Whole minutes from send to t, negative when t is earlier.
int64_t MinutesBetween(const QDateTime& t, const QDateTime& send);
// Limited to 2 .. 28800; changed says whether the limit moved it.
int ClampConnMinutes(int64_t minutes, bool* changed = nullptr);

class TTCPConnTimeModel : public QObject {
    Q_OBJECT
public:
    struct Row {
        QString text, state;
    };
    // now: the PC clock (tests give their own); connTime: the process-wide next connection
    // time in ms since the epoch, 0 none.
    TTCPConnTimeModel(const QStringList& recorders, double& connTime, std::function<QDateTime()> now = {},
                      QObject* parent = nullptr);
    ~TTCPConnTimeModel() override;

    // The Set / Break button (fromOperator false: the send step).
    void SetClick(bool fromOperator = true);
    void SetEditText(const QString& text) { edit_ = text; }
    // Closing with OK: a time that was set moves on with the time that passed since.
    void Accept();

    QString Caption() const;
    QString EditLabel() const;
    QString Warning() const;
    QString StateHeader() const;
    QString RecorderHeader() const;
    QString CancelText() const;
    QString ButtonText() const;
    QString EditText() const { return edit_; }
    QString StatusText() const { return status_; }
    const std::vector<Row>& Rows() const { return rows_; }
    bool SetEnabled() const { return !rows_.empty(); }
    // Nothing is being sent: OK, Cancel and the edit work.
    bool Editing() const { return editing_; }
    QDateTime SendTime() const { return sendTime_; }
    int LastMinutes() const { return minutes_; }

    std::function<void()> onChanged;
    // An error box.
    std::function<void(const QString& text)> onError;

protected:
    bool event(QEvent* e) override;

private:
    void Answer(int rss, int cmd, const zlink::TRSSAnswer& ans);
    void NextRow();
    void Error(const QString& text);
    void Changed();
    void Edit(bool on);

    std::vector<Row> rows_;
    double& connTime_;
    std::function<QDateTime()> now_;
    QString edit_, status_;
    bool editing_ = true;
    size_t count_ = 0;
    int currentRSS_ = 0;
    QDateTime sendTime_;
    int minutes_ = 0;
};

}  // namespace pages
