#include "link/conn/conn_scenario.h"

#include "core/codepage.h"
#include "core/format.h"
#include "core/lang.h"
#include "core/threads.h"
#include "core/trace.h"
#include "link/conn/conn_texts.h"
#include "platform/save_file.h"

#include <QCoreApplication>
#include <QFile>
#include <QPointer>
#include <QRegularExpression>
#include <arpa/inet.h>
#include <condition_variable>
#include <mutex>

namespace zlink {

namespace {

constexpr core::TTextPair kTexts[] = {
    {"Сообщение %4.4x отправлено", "Message %4.4x sent"},
    {"Ошибка отправки сообщения %4.4x", "Message %4.4x send error"},
    {"Ошибка перенаправления клиента", "Client redirection error"},
    {"Начинается доставка", "Delivery starts"},
    {"Доставка успешна", "Delivery successful"},
    {"Ошибка доставки", "Delivery error"},
    {"Поток сценария стартовал", "Scenario thread started"},
    {"Выполняется строка %d", "Running row %d"},
    {"Поток сценария завершен", "Scenario thread finished"},
    {"Неверный адрес: %s", "Wrong address: %s"},
    {"Сообщение отправляется только через страницу UDP", "Messages are sent through a UDP page only"},
    {"Строка не выбрана", "No row selected"},
    {"текст (*.txt)", "text (*.txt)"},
    {"Загрузить", "Load"},
    {"Сохранить", "Save"},
};
static_assert(std::size(kTexts) == stScenarioTextCount);

core::TTextTable& Table() {
    static core::TTextTable table("Scenario", core::kKeyZelvo, kTexts);
    static std::once_flag loaded;
    std::call_once(loaded, [] { table.Load(); });
    return table;
}

QString Fmt(int text, int value) {
    return QString::fromStdString(core::Format(Table().Utf8(static_cast<size_t>(text)), value));
}

void Trace(const QString& line) {
    core::DebugWriteLn(core::DebugFile(), ConnTraceLevel(), "TRSSConnForm.Scenario: " + line.toStdString());
}

// How long a row waits for the message before it to end.
constexpr int kIdleWaitUs = 200000;

QString Stripped(QString s) {
    static const QRegularExpression prefix(QStringLiteral("0x|\\$"), QRegularExpression::CaseInsensitiveOption);
    s.remove(prefix);
    return s.trimmed();
}

}  // namespace

QString ScText(int index) { return Table().Text(static_cast<size_t>(index)); }

uint16_t ScenarioWord(const QString& text) {
    bool ok = false;
    const uint v = Stripped(text).toUInt(&ok, 16);
    return ok ? static_cast<uint16_t>(v) : 0;
}

QString TScenarioWords::Text() const {
    QStringList parts;
    for (uint16_t w : params)
        parts << QStringLiteral("%1").arg(w, 4, 16, QLatin1Char('0'));
    for (uint16_t w : data)
        parts << QStringLiteral("%1").arg(w, 4, 16, QLatin1Char('0'));
    return parts.join(QLatin1Char(' '));
}

TScenarioWords ScenarioWords(const QString& text) {
    QString t = text;
    t.replace(QLatin1Char(','), QLatin1Char(' ')).replace(QLatin1Char(';'), QLatin1Char(' '));
    TScenarioWords w;
    for (const QString& token : t.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        if (static_cast<int>(w.params.size()) < kScenarioParams)
            w.params.push_back(ScenarioWord(token));
        else if (static_cast<int>(w.data.size()) < kScenarioData)
            w.data.push_back(ScenarioWord(token));
        else
            break;
    }
    return w;
}

std::optional<TScenarioDest> ScenarioDest(const QString& text, bool broadcast) {
    const QString t = text.trimmed();
    const int colon = t.indexOf(QLatin1Char(':'));
    const QString addrText = (colon >= 0 ? t.left(colon) : t).trimmed();
    TScenarioDest d;
    if (colon >= 0) {
        bool ok = false;
        const uint port = t.mid(colon + 1).trimmed().toUInt(&ok);
        if (ok && port >= 1 && port <= 65535)
            d.port = port;
    }
    if (broadcast) {
        d.addr = 0xFFFFFFFFu;
        return d;
    }
    in_addr a{};
    const QByteArray bytes = addrText.toLatin1();
    if (addrText.isEmpty() || ::inet_pton(AF_INET, bytes.constData(), &a) != 1)
        return std::nullopt;
    d.addr = a.s_addr;
    return d;
}

std::vector<uint8_t> ScenarioBuffer(const TScenarioWords& words) {
    std::vector<uint8_t> b;
    auto put = [&b](uint16_t v) {
        b.push_back(static_cast<uint8_t>(v));
        b.push_back(static_cast<uint8_t>(v >> 8));
    };
    put(static_cast<uint16_t>(words.ParamBytes()));
    put(static_cast<uint16_t>(words.DataBytes()));
    for (uint16_t w : words.params)
        put(w);
    for (uint16_t w : words.data)
        put(w);
    return b;
}

// What the delivery handlers, the runner and the model share; the handlers keep it alive
// after the window has gone.
struct TScenarioModel::Shared {
    std::mutex m;
    std::condition_variable cv;
    int releases = 0;
    std::atomic<bool> error{false};
    std::atomic<bool> stop{false};
    std::atomic<bool> running{false};
    std::atomic<bool> done{true};
    QPointer<TScenarioModel> model;

    void Release() {
        {
            std::lock_guard l(m);
            ++releases;
        }
        cv.notify_all();
    }
    // False when the run was stopped.
    bool Wait() {
        std::unique_lock l(m);
        cv.wait(l, [this] { return releases > 0 || stop.load(); });
        if (stop.load())
            return false;
        --releases;
        return true;
    }
    void Reset() {
        std::lock_guard l(m);
        releases = 0;
        error = false;
    }
    // A change of the window, from any thread; nothing once the window is gone.
    void Post(std::function<void(TScenarioModel&)> f) {
        QPointer<TScenarioModel> w = model;
        core::PostToGui([w, f = std::move(f)] {
            if (w)
                f(*w);
        });
    }
};

TScenarioModel::TScenarioModel(TTarget target, QObject* parent)
    : QObject(parent), target_(std::move(target)), rows_(1), shared_(std::make_shared<Shared>()) {
    shared_->model = this;
    status_ = QString();
}

TScenarioModel::~TScenarioModel() { Stop(); }

QString TScenarioModel::Cell(int row, int col) const {
    if (row < 0 || row >= RowCount() || col < 0 || col >= scColumns)
        return {};
    return rows_[static_cast<size_t>(row)][static_cast<size_t>(col)];
}

bool TScenarioModel::RowEmpty(int row) const { return Cell(row, scCommand).isEmpty() && Cell(row, scWords).isEmpty(); }

void TScenarioModel::ApplyEmptyRowRule() {
    if (rows_.empty())
        rows_.resize(1);
    if (!RowEmpty(RowCount() - 1))
        rows_.emplace_back();
    while (RowCount() >= 2 && RowEmpty(RowCount() - 1) && RowEmpty(RowCount() - 2))
        rows_.pop_back();
}

void TScenarioModel::SetCell(int row, int col, const QString& text) {
    if (row < 0 || row >= RowCount() || col < scDest || col > scWords)
        return;
    rows_[static_cast<size_t>(row)][static_cast<size_t>(col)] = text;
    ApplyEmptyRowRule();
    emit CellsChanged();
}

void TScenarioModel::ToggleFlag(int row, int col) {
    if (row < 0 || row >= RowCount() || (col != scAnswer && col != scBroadcast))
        return;
    QString& c = rows_[static_cast<size_t>(row)][static_cast<size_t>(col)];
    c = c.isEmpty() ? QString(col == scAnswer ? QStringLiteral("D") : QStringLiteral("B")) : QString();
    emit CellsChanged();
}

void TScenarioModel::SelectRow(int row) {
    selected_ = row;
    emit RowSelected(row);
}

void TScenarioModel::SetStatus(const QString& s) {
    status_ = s;
    Trace(s);
    emit StatusChanged(s);
}

void TScenarioModel::SetButtons(bool on) {
    buttons_ = on;
    emit ButtonsChanged(on);
}

bool TScenarioModel::Install(TClientDescription* client) {
    std::shared_ptr<Shared> sh = shared_;
    TClientHandlers h;
    h.rangeLow = 0;
    h.rangeHigh = 0xFFFF;
    h.allAddresses = true;  // answers to a broadcast come from the recorders' own addresses
    h.handlers.beforeSend = [sh, client](TUDPTransport* t, bool noReceipt) {
        if (t && t->Terminated())
            return;
        if (noReceipt) {
            client->PopHandlers();
            sh->Release();
            return;
        }
        sh->Post([](TScenarioModel& m) {
            m.SetButtons(false);
            m.SetStatus(ScText(stStarting));
        });
    };
    h.handlers.recAns = [sh, client](TWaitPortThread* r, const TPacketRecord&, int) {
        if (r && r->Terminated())
            return;
        client->PopHandlers();
        sh->Post([](TScenarioModel& m) {
            m.SetButtons(true);
            m.SetStatus(ScText(stDelivered));
        });
        sh->Release();
    };
    h.handlers.recMsg = [](TMsgHandler*, bool, const TPacketRecord&, int) {};
    h.handlers.transp = [sh, client](TUDPTransport* t, TUDPTransport*, const TPacketRecord& rec, int) {
        if ((t && t->Terminated()) || !rec.IsFailure())
            return;
        client->PopHandlers();
        sh->error = true;
        sh->Post([](TScenarioModel& m) {
            m.SetButtons(true);
            m.SetStatus(ScText(stNotDelivered));
        });
        sh->Release();
    };
    return client->PushHandlers(h, client->Key());
}

bool TScenarioModel::SendRow(int row) {
    if (row < 0 || row >= RowCount()) {
        SetStatus(ScText(stNoRow));
        return false;
    }
    auto& r = rows_[static_cast<size_t>(row)];
    const uint16_t command = ScenarioWord(r[scCommand]);
    r[scCommand] = QStringLiteral("%1").arg(command, 4, 16, QLatin1Char('0'));
    const TScenarioWords words = ScenarioWords(r[scWords]);
    r[scWords] = words.Text();
    ApplyEmptyRowRule();
    emit CellsChanged();
    const auto& cells = rows_[static_cast<size_t>(row)];
    TClientDescription* client = target_ ? target_() : nullptr;
    if (!client) {
        SetStatus(ScText(stNoUDPPage));
        return false;
    }
    const auto dest = ScenarioDest(cells[scDest], !cells[scBroadcast].isEmpty());
    if (!dest) {
        SetStatus(QString::fromStdString(
            core::Format(Table().Utf8(stWrongAddress), cells[scDest].toStdString().c_str())));
        return false;
    }
    client->SetIP(dest->addr);
    if (dest->port)
        client->SetPort(*dest->port);
    if (!Install(client)) {
        SetStatus(ScText(stPushError));
        return false;
    }
    const std::vector<uint8_t> buf = ScenarioBuffer(words);
    const int kind = cells[scAnswer].isEmpty() ? 0 : 1;
    // The answer to the row before released the runner from the reader thread; the sender
    // thread ends that message a moment later, and the next row must not find it busy.
    if (TUDPTransport* t = client->Transport())
        t->WaitIdleUs(kIdleWaitUs);
    if (!client->SendMsg(command, kind, static_cast<int>(buf.size()), buf.data(), 0)) {
        // Nothing went out: the client must not keep the panel's handlers.
        client->PopHandlers();
        SetStatus(Fmt(stSendError, command));
        return false;
    }
    SetStatus(Fmt(stSent, command));
    return true;
}

bool TScenarioModel::Running() const { return shared_->running.load(); }

bool TScenarioModel::LastRunFailed() const { return shared_->error.load(); }

bool TScenarioModel::RunAll() {
    if (shared_->running.load())
        return false;
    if (runner_.joinable())
        runner_.join();
    std::shared_ptr<Shared> sh = shared_;
    sh->Reset();
    sh->stop = false;
    sh->running = true;
    sh->done = false;
    runner_ = std::thread([sh] {
        // Every look at the window is a call run in the GUI thread.
        auto gui = [sh](std::function<void(TScenarioModel&)> f) {
            QPointer<TScenarioModel> w = sh->model;
            return core::SyncCall(nullptr, [w, f] {
                if (w)
                    f(*w);
            }, "TScenarioThread.Execute");
        };
        gui([](TScenarioModel& m) {
            m.SetStatus(ScText(stRunStarted));
            m.SelectRow(0);
        });
        for (int row = 0; !sh->stop.load(); ++row) {
            bool last = true, sent = false;
            const bool ran = gui([&](TScenarioModel& m) {
                if (sh->stop.load() || row >= m.RowCount() - 1)
                    return;
                last = false;
                m.SelectRow(row);
                m.SetStatus(Fmt(stRunRow, row + 1));
                sent = m.SendRow(row);
            });
            if (!ran || last || sh->stop.load())
                break;
            // A row that could not be sent gets no delivery result: the run ends here.
            if (!sent) {
                sh->error = true;
                break;
            }
            if (!sh->Wait() || sh->error.load())
                break;
        }
        gui([](TScenarioModel& m) {
            m.SetStatus(ScText(stRunEnded));
            m.SetButtons(true);
            emit m.RunFinished();
        });
        sh->running = false;
        sh->done = true;
    });
    return true;
}

void TScenarioModel::Stop() {
    if (!runner_.joinable())
        return;
    shared_->stop = true;
    shared_->cv.notify_all();
    // The runner may be waiting for a call in this (GUI) thread: let those run until it ends.
    while (!shared_->done.load()) {
        if (QCoreApplication::instance())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    runner_.join();
}

bool TScenarioModel::Load(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QString text = core::Decode8Bit(f.readAll());
    QStringList lines = text.split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.back().isEmpty())
        lines.pop_back();  // the end of the last line
    rows_.clear();
    for (QString line : lines) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        std::array<QString, scColumns> r;
        const QStringList fields = line.split(QLatin1Char('\t'));
        for (int i = 0; i < scColumns && i < fields.size(); ++i)
            r[static_cast<size_t>(i)] = fields[i].trimmed();
        rows_.push_back(r);
    }
    rows_.emplace_back();
    ApplyEmptyRowRule();
    selected_ = 0;
    emit CellsChanged();
    return true;
}

bool TScenarioModel::Save(const QString& path) const {
    QByteArray out;
    for (const auto& r : rows_) {
        QStringList cells;
        for (const QString& c : r)
            cells << c;
        out += core::Encode8Bit(cells.join(QLatin1Char('\t'))) + "\r\n";
    }
    return platform::SaveWholeFile(path, out);
}

}  // namespace zlink
