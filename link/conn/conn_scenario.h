#pragma once
// The scenario test panel's state and rules, without widgets: a grid of hand-written
// transport messages (destination, command, words, "answer" and "broadcast" flags), sending
// one row or running all rows in a thread, and the tab-separated scenario files. Messages
// go out through a client of a transport host whose handlers the panel replaces for the
// one message in flight, to learn its delivery result.
//
// Threads: everything here is called in the GUI thread, except the delivery handlers (the
// transport's reader and sender threads), which only restore the client's handlers,
// release the runner and post the visible changes to the GUI thread. The runner thread
// reaches the panel only through calls run in the GUI thread.

#include "link/transport/transport_host.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

namespace zlink {

enum TScenarioColumn : int { scDest = 0, scCommand = 1, scWords = 2, scAnswer = 3, scBroadcast = 4, scColumns = 5 };

constexpr int kScenarioParams = 16;
constexpr int kScenarioData = 256;

// One word as typed: "0x" and "$" removed (in any case), blanks trimmed, the rest read as
// hexadecimal; a text that is no number gives 0.
uint16_t ScenarioWord(const QString& text);

// Column 2 as typed: "," and ";" are blanks; up to 16 parameter words, then up to 256 data
// words (further words are dropped).
struct TScenarioWords {
    std::vector<uint16_t> params;
    std::vector<uint16_t> data;
    int ParamBytes() const { return 2 * static_cast<int>(params.size()); }
    int DataBytes() const { return 2 * static_cast<int>(data.size()); }
    // The cell as it is rewritten: every word "%4.4x", single blanks between.
    QString Text() const;
};
TScenarioWords ScenarioWords(const QString& text);

// The destination of column 0: an IPv4 address, optionally ":" and a port. A port that is
// no number 1..65535 is not set. An address that does not parse gives none (the row is
// refused); broadcast comes only from the "B" column or an address typed as such.
struct TScenarioDest {
    uint32_t addr = 0;  // network order
    std::optional<uint32_t> port;
};
std::optional<TScenarioDest> ScenarioDest(const QString& text, bool broadcast);

// The message data of a row after the command word: parameter length, data length, the
// parameter words and the data words (little-endian), 4 + both lengths bytes.
std::vector<uint8_t> ScenarioBuffer(const TScenarioWords& words);

class TScenarioModel : public QObject {
    Q_OBJECT
public:
    // The client messages go out through: the last registered client of the host window of
    // the connection window's active page, when that is a UDP page; none otherwise.
    using TTarget = std::function<TClientDescription*()>;

    explicit TScenarioModel(TTarget target, QObject* parent = nullptr);
    ~TScenarioModel() override;

    // ---- the grid ----
    int RowCount() const { return static_cast<int>(rows_.size()); }
    QString Cell(int row, int col) const;
    // An edit of columns 0 to 2, then the empty-row rule: one more row when the last is no
    // longer empty, one less while the last two are empty (empty: columns 1 and 2 empty).
    void SetCell(int row, int col, const QString& text);
    // Columns 3 and 4: the double-click toggles between empty and "D" / "B".
    void ToggleFlag(int row, int col);
    bool RowEmpty(int row) const;

    // ---- sending ----
    // Rewrites the command and word cells in their normal form and queues the row's message
    // (kind 1 with "D", else 0; to all with "B"); false when it could not be queued (outside
    // the grid, no UDP page, an address that does not parse, handlers that could not be
    // replaced, a busy transport), with the reason in the status.
    bool SendRow(int row);
    // Runs every row but the last (empty) one in a thread of its own, one message in flight
    // at a time; a row that cannot be sent or is not delivered ends the run.
    bool RunAll();
    bool Running() const;
    // Ends a running scenario and waits for its thread (the window closes); the client gets
    // its handlers back.
    void Stop();

    // ---- files ----
    // Each line one row, split at tabs only, fields trimmed, at most five taken.
    bool Load(const QString& path);
    // Every row, the empty last one included: five cells joined by tabs, CR LF.
    bool Save(const QString& path) const;

    QString Status() const { return status_; }
    bool ButtonsEnabled() const { return buttons_; }
    int SelectedRow() const { return selected_; }
    void SelectRow(int row);
    // The runner's outcome: true when its last row failed.
    bool LastRunFailed() const;

signals:
    void CellsChanged();
    void StatusChanged(const QString& status);
    void ButtonsChanged(bool enabled);
    void RowSelected(int row);
    void RunFinished();

private:
    struct Shared;
    void SetStatus(const QString& s);
    void SetButtons(bool on);
    void ApplyEmptyRowRule();
    void Fail(const QString& status);
    bool Install(TClientDescription* client);

    TTarget target_;
    std::vector<std::array<QString, scColumns>> rows_;
    QString status_;
    bool buttons_ = true;
    int selected_ = 0;
    std::shared_ptr<Shared> shared_;
    std::thread runner_;
};

// Texts of the panel (Russian and English).
enum TScenarioText : int {
    stSent = 0,      // "Сообщение %4.4x отправлено"
    stSendError,     // "Ошибка отправки сообщения %4.4x"
    stPushError,     // "Ошибка перенаправления клиента"
    stStarting,      // "Начинается доставка"
    stDelivered,     // "Доставка успешна"
    stNotDelivered,  // "Ошибка доставки"
    stRunStarted,    // "Поток сценария стартовал"
    stRunRow,        // "Выполняется строка %d"
    stRunEnded,      // "Поток сценария завершен"
    stWrongAddress,  // "Неверный адрес: %s"
    stNoUDPPage,     // "Сообщение отправляется только через страницу UDP"
    stNoRow,         // "Строка не выбрана"
    stFilter,        // "text (*.txt)"
    stLoad,
    stSave,
    stScenarioTextCount
};
QString ScText(int index);

}  // namespace zlink
