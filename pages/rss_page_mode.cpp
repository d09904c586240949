#include "pages/rss_page_mode.h"

#include "core/format.h"
#include "core/lang.h"
#include "core/threads.h"
#include "link/conn/conn_interfaces.h"
#include "link/conn/conn_texts.h"
#include "pages/rss_page_model.h"
#include "pages/rss_page_texts.h"
#include "pages/sync_start.h"
#include "records/qdb_time.h"
#include "settings/names_recorder.h"

#include <QPointer>

#include <algorithm>
#include <mutex>

namespace pages {

using namespace zlink;

namespace {

enum TModeText : size_t {
    mtStop, mtStopHint, mtApply, mtGetStatus, mtSCDCantRun, mtStarted, mtNotRecording, mtTimeNotSet,
    mtColNum, mtColSignal, mtColNoise, mtColRatio, mtColDet, mtNotDefined, mtYes, mtNo,
    mtDetectIn, mtDetectAt, mtNoDetection, mtWriting, mtWriteOK,
    ModeTextCount
};

constexpr core::TTextPair kTexts[ModeTextCount] = {
    {"Стоп", "Stop"},
    {"Остановить приложение", "Stop application"},
    {"Применение системных параметров", "Apply system parameters"},
    {"Чтение состояния приложения РСС", "Get SSR application status"},
    {"БУС не запускает приложений", "SCD can't run application"},
    {"Запущено %s в %s", "Started %s at %s"},
    {"Запись не ведётся", "Not recording"},
    {"Время РСС не установлено", "SSR time not set"},
    {"#", "#"},
    {"Сигнал", "Signal"},
    {"Шум", "Noise"},
    {"Сиг./Шум", "Sig./Noise"},
    {"Обн.", "Det."},
    {"Не определён", "Not defined"},
    {"да", "yes"},
    {"нет", "no"},
    {"Обнаружение в каналах: ", "Detect in channels: "},
    {"Обнаружение %s в %s%s%s", "Detect %s at %s%s%s"},
    {"Нет обнаружения", "No detection"},
    {"Запись файла", "Writing file"},
    {"Файл записан", "File write OK"},
};

}  // namespace

core::TTextTable& ModeTexts() {
    static core::TTextTable table("RSSTabWinMode", core::kKeyZelvo, kTexts);
    static std::once_flag loaded;
    std::call_once(loaded, [] { table.Load(); });
    return table;
}

namespace {

core::TTextTable& Texts() { return ModeTexts(); }
QString MT(TModeText t) { return Texts().Text(t); }

std::mutex gRunnerLock;
TUUTVEmulationRunner gRunner;

// The applications the selector offers, in its order.
constexpr int kOffered[6] = {1, 2, 3, 4, 9, 11};
constexpr int kEmulator = 12;

uint16_t W(const uint8_t* b, int off) { return uint16_t(b[off] | b[off + 1] << 8); }

QString Fmt(const char* format, double v) { return QString::fromStdString(core::Format(format, v)); }

// The time part of the date-and-time text (long time format).
QString TimeOf(records::TDateTime t) {
    const QString date = records::DateTimeToDateText(t);
    return records::DateTimeToText(t).mid(date.size() + 2);
}

using TSheetAnswer = void (TRSSModeSheet::*)(int rss, int cmd, const TRSSAnswer& ans);

// Hands an answer to the page's Mode sheet; an answer that comes after the page was closed,
// or while it is closing, is dropped.
TRSSAnswerCallback ToSheet(TRSSPageModel* page, TSheetAnswer handler) {
    return [owner = QPointer<TRSSPageModel>(page), handler](int rss, int cmd, const TRSSAnswer& a) {
        if (owner && !owner->IsShuttingDown())
            (owner->Mode().*handler)(rss, cmd, a);
    };
}

}  // namespace

void SetUUTVEmulationRunner(TUUTVEmulationRunner runner) {
    std::lock_guard<std::mutex> g(gRunnerLock);
    gRunner = std::move(runner);
}

int SelectedAppOf(int index, const QStringList& items) {
    if (index <= 3)
        return index + 1;
    const bool lastIsEmulator = !items.isEmpty() && items.back() == RSSAppTypeStr(kEmulator);
    const int last = int(items.size()) - 1;
    if (index == last)
        return lastIsEmulator ? kEmulator : 11;
    if (lastIsEmulator && index == last - 1)
        return 11;
    return 9;
}

TAppStatus DecodeAppStatus(const uint8_t* b) {
    TAppStatus s;
    s.type = b[0];
    s.clockNotSet = W(b, 6) != 0;
    s.start = uint32_t(W(b, 8)) | uint32_t(W(b, 10)) << 16;
    s.detectMask = b[12];
    s.writeFlags = b[13];
    s.channels = W(b, 14);
    for (int k = 0; k < 8; ++k) {
        const int off = 16 + 6 * k;
        const uint16_t w0 = W(b, off), w1 = W(b, off + 2), w2 = W(b, off + 4);
        s.flags[size_t(k)] = (w2 & 0x8000) != 0;
        s.counters[size_t(k)] = Word48ToFloat(w0, w1, uint16_t(w2 & 0x7FFF));
        if (k % 2 == 0)
            s.noiseZero[k / 2] = IsWord48Zero(w0, w1, w2);
    }
    return s;
}

std::array<std::array<QString, 5>, 4> DetectionRows(const TAppStatus& s) {
    std::array<std::array<QString, 5>, 4> rows{};
    for (int i = 1; i <= 4; ++i) {
        auto& r = rows[size_t(i - 1)];
        r[0] = QString::number(i);
        const double noise = s.counters[size_t(2 * i - 2)], signal = s.counters[size_t(2 * i - 1)];
        if (s.noiseZero[i - 1]) {
            r[2] = MT(mtNotDefined);
            continue;
        }
        r[1] = Fmt("%5.4g", signal);
        r[2] = Fmt("%5.4g", noise);
        r[3] = QString::number(signal / noise, 'f', 2);
        r[4] = s.flags[size_t(2 * i - 1)] ? MT(mtYes) : MT(mtNo);
    }
    return rows;
}

QString DetectedChannels(const TAppStatus& s) {
    QStringList n;
    for (int c = 0; c < std::min(s.channels, 8); ++c)
        if (s.detectMask & (1 << c))
            n << QString::number(c + 1);
    return n.join(QStringLiteral(", "));
}

// ---------------------------------------------------------------------------------------

TRSSModeSheet::TRSSModeSheet(TRSSPageModel& page) : page_(page) {
    Texts();
    for (int t : kOffered)
        appItems_ << RSSAppTypeStr(t);
}

TRSSModeSheet::~TRSSModeSheet() = default;

void TRSSModeSheet::Changed() { page_.Changed(); }

QStringList TRSSModeSheet::DriveItems() const { return page_.Drives(); }

int TRSSModeSheet::DriveNumber(int index) const {
    const QStringList d = DriveItems();
    if (d.isEmpty())
        return int(app::StrToMediaNumber(QString()));
    return int(app::StrToMediaNumber(d[std::clamp(index, 0, int(d.size()) - 1)]));
}

QString TRSSModeSheet::RunText() const { return runDown_ ? MT(mtStop) : PgText(tpStart); }
QString TRSSModeSheet::RunHint() const { return runDown_ ? MT(mtStopHint) : PgText(tpStartHint); }

void TRSSModeSheet::SetRun(bool down) {
    runDown_ = down;
    Changed();
}

// ---- selectors ----------------------------------------------------------------------

void TRSSModeSheet::SelectApp(int index) {
    appIndex_ = std::clamp(index, 0, int(appItems_.size()) - 1);
    Propagate();
}

void TRSSModeSheet::SelectParamDrive(int index) {
    paramIndex_ = std::max(index, 0);
    Propagate();
}

void TRSSModeSheet::SelectDataDrive(int index) {
    dataIndex_ = std::max(index, 0);
    Propagate();
}

void TRSSModeSheet::RestoreDriveIndexes(int count) {
    if (!(paramIndex_ > 0 && paramIndex_ < count))
        paramIndex_ = std::max(count - 1, 0);
    if (!(dataIndex_ > 0 && dataIndex_ < count))
        dataIndex_ = std::max(count - 1, 0);
}

void TRSSModeSheet::SetSynchro(bool on) {
    synchro_ = on && page_.RunEnabled();
    Propagate();
}

void TRSSModeSheet::Propagate() {
    if (!page_.Docked())
        return Changed();
    // Applications that belong to one recorder alone are never started on all of them.
    const int type = GetSelectedApp();
    if (type == 5 || type == 6 || type == 7 || type == kEmulator)
        synchro_ = false;
    if (synchro_) {
        for (TRSSPageModel* other : TRSSPageModel::OpenPages()) {
            if (other == &page_ || !other->Docked())
                continue;
            TRSSModeSheet& m = other->Mode();
            // Set as values: the other page's own change handling does not run again.
            m.appIndex_ = std::clamp(appIndex_, 0, int(m.appItems_.size()) - 1);
            m.paramIndex_ = paramIndex_;
            m.dataIndex_ = dataIndex_;
            m.synchro_ = synchro_ && other->RunEnabled();
            m.Changed();
        }
    }
    Changed();
}

// ---- run button -------------------------------------------------------------------------

void TRSSModeSheet::RunClick(bool down, bool fromOperator) {
    runDown_ = down;
    Changed();
    if (!fromOperator || !synchro_)
        return page_.PostStep(down ? 12 : 13);
    const int type = GetSelectedApp(), pd = DriveNumber(paramIndex_), dd = DriveNumber(dataIndex_);
    std::vector<TSyncStartItem> items;
    for (TRSSPageModel* p : TRSSPageModel::OpenPages()) {
        if (!p->Docked() || !app::IsValidDeviceNumber(p->RSSNum()) || p->Drives().isEmpty())
            continue;
        p->Mode().SetRun(down);
        TSyncStartItem it;
        it.rss = p->RSSNum();
        it.app = type;
        it.paramDrive = pd;
        it.dataDrive = dd;
        it.onStart = ToSheet(p, &TRSSModeSheet::StartAnswered);
        it.onStatus = ToSheet(p, &TRSSModeSheet::StatusAnswered);
        items.push_back(std::move(it));
    }
    QPointer<TRSSPageModel> self(&page_);
    ShowSyncStartDlg(std::move(items), down);
    if (self && !self->IsShuttingDown())
        self->StartStatusTimer();
}

void TRSSModeSheet::StartApp() {
    const int type = forcedStart_ >= 0 ? forcedStart_ : GetSelectedApp();
    forcedStart_ = -1;
    const TRSSStatus s = AskRSSStartApp(page_.RSSNum(), type, DriveNumber(paramIndex_),
                                        DriveNumber(dataIndex_), nullptr, ToSheet(&page_, &TRSSModeSheet::StartAnswered));
    if (s != rsOk) {
        // Retried once after the next status answer; the operator sees nothing until then.
        startPending_ = true;
        return;
    }
    runDown_ = true;
    runWasDown_ = true;
    Changed();
}

void TRSSModeSheet::StopApp() {
    const TRSSStatus s = AskRSSStartApp(page_.RSSNum(), 0, DriveNumber(paramIndex_), DriveNumber(dataIndex_), nullptr,
                                        ToSheet(&page_, &TRSSModeSheet::StopAnswered));
    if (s != rsOk) {
        stopPending_ = true;
        return;
    }
    runDown_ = false;
    Changed();
}

void TRSSModeSheet::RunRefused(int code, bool runDown) {
    if (code < 0)
        page_.ShowRouterError(code);
    else
        page_.ShowRSSError(code);
    ++failures_;
    SetRun(runDown);
}

void TRSSModeSheet::StartAnswered(int, int, const TRSSAnswer& ans) {
    page_.NotifyASSK(TASSKStep::start, ans.FAnsCode != 0, ans.FAnsCode == 0);
    if (ans.FAnsCode != 0) {
        RunRefused(ans.FAnsCode, false);
    } else {
        page_.ShowConnectorResult(GetRSSStartApp(page_.RSSNum()));
        if (GetSelectedApp() == kEmulator) {
            core::PostWindowMessage(QPointer<QObject>(&page_), WM_PAGE_UUTV, 0, 0);
            return;
        }
    }
    page_.PostStep(11);
}

void TRSSModeSheet::StopAnswered(int, int, const TRSSAnswer& ans) {
    page_.NotifyASSK(TASSKStep::stop, ans.FAnsCode != 0, ans.FAnsCode == 0);
    if (ans.FAnsCode != 0) {
        RunRefused(ans.FAnsCode, true);
    } else {
        page_.ShowConnectorResult(GetRSSStartApp(page_.RSSNum()));
    }
    page_.PostStep(11);
}

// ---- applying the parameter file ---------------------------------------------------------

void TRSSModeSheet::ApplySystemParams() {
    const int drive = page_.DiskIndex() >= 0 && page_.DiskIndex() < int(page_.Disks().size())
                          ? page_.Disks()[size_t(page_.DiskIndex())].drive
                          : DriveNumber(page_.DiskIndex());
    const TRSSStatus s =
        AskRSSStartApp(page_.RSSNum(), 5, drive, drive, nullptr, ToSheet(&page_, &TRSSModeSheet::ApplyAnswered));
    if (s != rsOk)
        return page_.Refused(s);
    page_.Busy(MT(mtApply));
}

void TRSSModeSheet::ApplyAnswered(int, int, const TRSSAnswer& ans) {
    if (page_.EndedByError(ans.FAnsCode))
        return;
    page_.ShowConnectorResult(GetRSSStartApp(page_.RSSNum()));
    // The new parameters are read back, and the chain stops there.
    applying_ = true;
    page_.PostStep(6);
}

bool TRSSModeSheet::TakeApplying() {
    const bool was = applying_;
    applying_ = false;
    return was;
}

// ---- application status -------------------------------------------------------------------

void TRSSModeSheet::AskStatus() {
    const int rss = page_.RSSNum();
    if (rss == kBPTVNumber) {
        name_ = {MT(mtSCDCantRun), kClrRed};
        time_ = {};
        status_ = {};
        return Changed();
    }
    const TRSSStatus s = AskRSSAppStatus(rss, ToSheet(&page_, &TRSSModeSheet::StatusAnswered));
    if (s != rsOk) {
        name_ = {ConnectorStatusStr(rss, s), kClrRed};
        return Changed();
    }
    page_.SetStatusText(MT(mtGetStatus));
    name_.colour = kClrWindowText;
    Changed();
}

void TRSSModeSheet::PlainView() {
    status_ = {};
    gridVisible_ = false;
}

void TRSSModeSheet::StatusAnswered(int, int, const TRSSAnswer& ans) {
    std::array<uint8_t, 64> b{};
    ++statusAnswers_;
    const bool ok = ans.FAnsCode == 0 && GetRSSAppStatus(page_.RSSNum(), b.data()) == rsOk;
    if (!ok) {
        ++failures_;
    } else {
        const TAppStatus s = DecodeAppStatus(b.data());
        if (s.type != 0) {
            runDown_ = true;
            name_ = {RSSAppTypeStr(s.type), kClrGreen};
            try {
                const records::TDateTime t = records::FileDateToHeaderDateTime(s.start, false);
                time_ = {QString::fromStdString(core::Format(Texts().Utf8(mtStarted),
                                                             records::DateTimeToDateText(t).toStdString().c_str(),
                                                             TimeOf(t).toStdString().c_str())),
                         kClrWindowText};
            } catch (const records::EConvertError&) {
                // An impossible start date leaves the label as it was.
            }
            if (s.type == 2)
                ShowDetection(s, s.type != lastAppType_);
            else if (s.type == 9)
                status_ = s.writeFlags & 2 ? TModeLabel{MT(mtWriting), kClrGreen} : TModeLabel{};
            else
                PlainView();
            const bool records = s.type == 1 || s.type == 2 || s.type == 3 || s.type == 4 || s.type == 8 || s.type == 9;
            err_ = records && s.clockNotSet ? TModeLabel{MT(mtTimeNotSet), kClrRed} : TModeLabel{};
        } else {
            runDown_ = false;
            name_ = {MT(mtNotRecording), kClrRed};
            time_ = {};
            err_ = {};
            PlainView();
        }
        lastAppType_ = s.type;
        page_.SetStatusText(PgText(tpSuccess));
    }
    Changed();
    page_.NotifyASSK(TASSKStep::status, !ok, ok && lastAppType_ == 1);
    const bool syncRuns = SyncStartRunning();
    if (startPending_) {
        startPending_ = false;
        if (lastAppType_ == 0 && !syncRuns)
            page_.PostStep(12);
    } else if (stopPending_) {
        stopPending_ = false;
        if (!syncRuns)
            page_.PostStep(13);
    } else if (!syncRuns) {
        page_.StartStatusTimer();
    }
}

void TRSSModeSheet::ShowDetection(const TAppStatus& s, bool typeChanged) {
    if (typeChanged) {
        grid_[0] = {MT(mtColNum), MT(mtColSignal), MT(mtColNoise), MT(mtColRatio), MT(mtColDet)};
        gridVisible_ = true;
    }
    const auto rows = DetectionRows(s);
    for (size_t i = 0; i < 4; ++i)
        grid_[i + 1] = rows[i];
    if (s.detectMask != 0) {
        const QString channels = DetectedChannels(s);
        status_ = {MT(mtDetectIn) + channels, kClrPurple};
        if (onBeep)
            onBeep();
        QString date, time;
        try {
            date = records::DateTimeToDateText(page_.RSSTime());
            time = TimeOf(page_.RSSTime());
        } catch (const records::EConvertError&) {
        }
        AddLogEvent(QString::fromStdString(core::Format(Texts().Utf8(mtDetectAt), date.toStdString().c_str(),
                                                        time.toStdString().c_str(), ": ",
                                                        channels.toStdString().c_str())),
                    true);
    } else {
        status_ = {MT(mtNoDetection), kClrBlack};
    }
    if (s.writeFlags & 1) {
        status_ = {MT(mtWriting), kClrGreen};
        writingFile_ = true;
    } else if (writingFile_) {
        status_ = {MT(mtWriteOK), kClrBlue};
        writingFile_ = false;
    }
}

void TRSSModeSheet::ShowSystemParams() {
    const bool offer = (page_.SysParams()[5] & 2) != 0 && !page_.OverTcp();
    const QString emulator = RSSAppTypeStr(kEmulator);
    const bool has = !appItems_.isEmpty() && appItems_.back() == emulator;
    if (offer && !has)
        appItems_ << emulator;
    else if (!offer && has)
        appItems_.removeLast();
    appIndex_ = std::clamp(appIndex_, 0, int(appItems_.size()) - 1);
    SelectApp(appIndex_);
}

// ---- lending the recorder as the time unit -------------------------------------------------

void TRSSModeSheet::EmulateUUTV() {
    if (!page_.Docked())
        return;
    uutvRunning_ = true;
    QStringList others;
    for (TRSSPageModel* p : TRSSPageModel::OpenPages())
        if (p != &page_ && p->Docked())
            others << RecorderText(p->RSSNum());
    const int rss = page_.RSSNum();
    TerminateRSSConnector(rss, false);
    TUUTVEmulationRunner runner;
    {
        std::lock_guard<std::mutex> g(gRunnerLock);
        runner = gRunner;
    }
    QPointer<TRSSPageModel> self(&page_);
    if (runner)
        runner(W(page_.SysParams().data(), 0), others);
    if (!self || self->IsShuttingDown())
        return;
    uutvRunning_ = false;
    // The emulator application is stopped once the time-service window has closed.
    RunClick(false, false);
}

}  // namespace pages
