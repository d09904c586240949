#include "pages/assk_event.h"

#include "core/trace.h"
#include "pages/assk_fragment.h"
#include "pages/rss_page_model.h"
#include "pages/rss_page_texts.h"
#include "records/qdb_header.h"
#include "settings/names_recorder.h"
#include "settings/settings_glb.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <limits>
#include <mutex>

namespace pages {

namespace {

std::mutex g_destMutex;
TASSKDestDir g_dest;

// The operator's messages of the download: the event log shows them in Russian only.
constexpr const char* kWaitPost = "РСС %s: Ожидается запись %d сек постистории";
constexpr const char* kAskStatus = "РСС %s: Запрос статуса приложения";
constexpr const char* kStatusError = "РСС %s: Ошибка при запросе статуса приложения";
constexpr const char* kNoForced = "РСС %s: нет принудительной записи";
constexpr const char* kStop = "РСС %s: Остановка принудительной записи";
constexpr const char* kStopError = "РСС %s: Ошибка при остановке принудительной записи";
constexpr const char* kStart = "РСС %s: Запуск принудительной записи";
constexpr const char* kStartError = "РСС %s: Ошибка при запуске принудительной записи";
constexpr const char* kList = "РСС %s: Чтение списка файлов";
constexpr const char* kNoDrive = "РСС %s: Нет диска %s";
constexpr const char* kListError = "РСС %s: Ошибка при чтении списка файлов";
constexpr const char* kListNotReady = "РСС %s: Список файлов не готов (%d)";
constexpr const char* kHeader = "РСС %s: Чтение заголовка файла";
constexpr const char* kHeaderError = "РСС %s: Ошибка при чтении заголовка файла";
constexpr const char* kHeaderNotReady = "РСС %s: Заголовок файла не готов";
constexpr const char* kFragment = "РСС %s: Чтение фрагмента файла";
constexpr const char* kFragmentError = "РСС %s: Ошибка при чтении фрагмента файла";
constexpr const char* kFragmentNotReady = "РСС %s: Файл для чтения не готов";
constexpr const char* kReady = "РСС %s: Файл %s готов";
constexpr const char* kBusy = "РСС %s: Страница занята, фрагмент не читается";
constexpr const char* kBefore = "Время события %s раньше начала файла %s";
constexpr const char* kAfter = "Время события %s позже конца файла %s";

constexpr int kDataDrive = 1;  // "PCMCIA 1"
constexpr int kListAttempts = 4;
constexpr int kForcedRecord = 1;

QString Text(const char* format, const QString& a, const QString& b, int n) {
    const QByteArray x = a.toUtf8(), y = b.toUtf8();
    // Each message takes the recorder and at most one of the other two.
    if (std::string_view(format).find("%d") != std::string_view::npos)
        return QString::asprintf(format, x.constData(), n);
    return QString::asprintf(format, x.constData(), y.constData());
}

void Trace(const QString& text) { core::DebugWriteLn(core::DebugFile(), -1, text.toStdString()); }

QString TimeText(records::TDateTime t) {
    try {
        return records::DateTimeToText(t);
    } catch (const records::EConvertError&) {
        return QString::number(t, 'f', 6);
    }
}

}  // namespace

void SetASSKDestDirProvider(TASSKDestDir provider) {
    std::lock_guard<std::mutex> lock(g_destMutex);
    g_dest = std::move(provider);
}

TASSKEventHandler::TASSKEventHandler(TRSSPageModel& page, records::TDateTime eventTime, TASSKTimes times)
    : page_(page), eventTime_(eventTime), times_(times) {
    stepTimer_.setSingleShot(true);
    connect(&stepTimer_, &QTimer::timeout, this, [this] {
        // A request whose end never came counts as failed.
        Trace(QStringLiteral("RSS %1: event fragment step timed out").arg(page_.RSSNum()));
        const Await was = await_;
        await_ = Await::none;
        switch (was) {
            case Await::status: return Fail(kStatusError);
            case Await::stop: case Await::statusAfterStop: return Fail(kStopError);
            case Await::start: return Fail(kStartError);
            case Await::list: return Fail(kListError);
            case Await::header: return Fail(kHeaderError);
            case Await::fragment: return Fail(kFragmentError);
            case Await::none: return;
        }
    });
}

TASSKEventHandler::~TASSKEventHandler() = default;

QString TASSKEventHandler::Recorder() const { return app::DeviceNumberToStr(page_.RSSNum()); }

void TASSKEventHandler::Log(const char* format, const QString& extra, int number) {
    page_.LogEvent(Text(format, Recorder(), extra, number));
}

void TASSKEventHandler::Fail(const char* format, const QString& extra, int number) {
    Log(format, extra, number);
    Finish();
}

void TASSKEventHandler::Expect(Await what) {
    await_ = what;
    stepTimer_.start(times_.stepMs);
}

bool TASSKEventHandler::AwaitsFragmentOf(const TRSSFileObject* o) const {
    return await_ == Await::fragment && o && o == row_;
}

void TASSKEventHandler::WhenIdle(std::function<void()> next, int waitedMs) {
    if (finished_)
        return;
    if (page_.IsIdle())
        return next();
    if (waitedMs >= times_.idleMs)
        return Fail(kBusy);
    QTimer::singleShot(times_.pollMs, this, [this, next = std::move(next), waitedMs] {
        WhenIdle(next, waitedMs + times_.pollMs);
    });
}

void TASSKEventHandler::Start() {
    stage_ = 0;
    statusTimerWasOn_ = page_.statusTimer_.isActive();
    asskTimerWasOn_ = page_.asskTimer_.isActive();
    page_.statusTimer_.stop();
    if (const app::TGlbDlg* glb = app::GlbDlg()) {
        preSeconds_ = std::max(0, glb->GetPreHistoryByNumber(page_.RSSNum()));
        postSeconds_ = std::max(0, glb->GetPostHistoryByNumber(page_.RSSNum()));
    }
    Log(kWaitPost, QString(), postSeconds_);
    const int waitMs = times_.postHistoryMs >= 0 ? times_.postHistoryMs : postSeconds_ * 1000;
    QTimer::singleShot(waitMs, this, [this] { WhenIdle([this] { AskStatus(); }); });
}

void TASSKEventHandler::AskStatus() {
    stage_ = 1;
    Log(kAskStatus);
    Expect(Await::status);
    page_.PostStep(11);
}

void TASSKEventHandler::AskStop() {
    stage_ = 2;
    Log(kStop);
    Expect(Await::stop);
    page_.PostStep(13);
}

void TASSKEventHandler::AskStart() {
    stage_ = 3;
    Log(kStart);
    Expect(Await::start);
    // Forced recording, whatever the Mode sheet has selected.
    page_.Mode().ForceNextStart(kForcedRecord);
    page_.PostStep(12);
}

void TASSKEventHandler::AskList() {
    stage_ = 4;
    if (listAttempts_ == 0)
        Log(kList);
    const QString drive = app::MediaNumberToStr(unsigned(kDataDrive));
    if (!page_.Drives().contains(drive, Qt::CaseInsensitive))
        return Fail(kNoDrive, drive);
    if (listAttempts_ >= kListAttempts)
        return Fail(kListNotReady, QString(), listAttempts_);
    ++listAttempts_;
    if (page_.ChangeDir(kDataDrive, QStringLiteral("DATA"))) {
        Expect(Await::list);
        page_.PostStep(2);
        return;
    }
    // A move has started (or could not): once the page is free again, the next attempt.
    QTimer::singleShot(times_.pollMs, this, [this] { WhenIdle([this] { AskList(); }); });
}

void TASSKEventHandler::AskHeader() {
    stage_ = 5;
    Log(kHeader);
    std::vector<bool> records;
    const auto& rows = page_.Rows();
    records.reserve(rows.size());
    for (const TFileRow& r : rows)
        records.push_back(r.obj && r.obj->IsRecord);
    const int row = ClosedRecordRow(records);
    if (row < 0)
        return Fail(kHeaderNotReady);
    row_ = rows[size_t(row)].obj;
    if (row_->HasHeader())
        return AskFragment();
    Expect(Await::header);
    page_.SelectRow(row);
    if (page_.IsIdle() && await_ == Await::header) {
        // No fetch could start: nothing will come.
        await_ = Await::none;
        stepTimer_.stop();
        Fail(kHeaderError);
    }
}

void TASSKEventHandler::AskFragment() {
    stage_ = 6;
    Log(kFragment);
    const int row = page_.RowOfObject(row_);
    if (!row_ || row < 0)
        return Fail(kFragmentNotReady);
    QString folder;
    {
        std::lock_guard<std::mutex> lock(g_destMutex);
        if (g_dest)
            folder = g_dest(page_.RSSNum());
    }
    if (folder.isEmpty())
        return Fail(kFragmentNotReady);
    row_->DestDir = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
    const records::TQDBHeader h = records::DecodeHeader(row_->Header.data());
    const TFragmentRange r = FragmentRangeOfHeader(h, eventTime_, preSeconds_, postSeconds_);
    if (r.verdict == TFragmentVerdict::beforeStart || r.verdict == TFragmentVerdict::afterEnd) {
        page_.LogEvent(QString::asprintf(r.verdict == TFragmentVerdict::beforeStart ? kBefore : kAfter,
                                         TimeText(eventTime_).toUtf8().constData(),
                                         TimeText(r.verdict == TFragmentVerdict::beforeStart ? r.fileStart : r.fileEnd)
                                             .toUtf8()
                                             .constData()));
        return Finish();
    }
    if (r.verdict != TFragmentVerdict::ok)
        return Fail(kFragmentNotReady);
    constexpr int64_t kMax = std::numeric_limits<int>::max();
    Expect(Await::fragment);
    page_.ReadFile(row, page_.CurrentDriveNumber(), QString(), 2, int(std::min(r.firstBlock, kMax)),
                   int(std::min(r.blockCount, kMax)));
}

void TASSKEventHandler::StepDone(TASSKStep step, bool failed, bool ready) {
    if (finished_)
        return;
    const Await was = await_;
    auto matches = [&](Await a, TASSKStep s) { return was == a && step == s; };
    if (matches(Await::status, TASSKStep::status)) {
        await_ = Await::none;
        stepTimer_.stop();
        if (failed)
            return Fail(kStatusError);
        if (!ready)
            return Fail(kNoForced);
        return AskStop();
    }
    if (matches(Await::stop, TASSKStep::stop)) {
        if (failed) {
            await_ = Await::none;
            stepTimer_.stop();
            return Fail(kStopError);
        }
        // The stop is followed by the page's own status request: the start goes after it.
        return Expect(Await::statusAfterStop);
    }
    if (matches(Await::statusAfterStop, TASSKStep::status)) {
        await_ = Await::none;
        stepTimer_.stop();
        return WhenIdle([this] { AskStart(); });
    }
    if (matches(Await::start, TASSKStep::start)) {
        await_ = Await::none;
        stepTimer_.stop();
        if (failed)
            return Fail(kStartError);
        QTimer::singleShot(times_.startPauseMs, this, [this] { WhenIdle([this] { AskList(); }); });
        return;
    }
    if (matches(Await::list, TASSKStep::list)) {
        await_ = Await::none;
        stepTimer_.stop();
        if (failed)
            return Fail(kListError);
        if (!ready)
            return Fail(kListNotReady, QString(), listAttempts_);
        return WhenIdle([this] { AskHeader(); });
    }
    if (matches(Await::header, TASSKStep::header)) {
        await_ = Await::none;
        stepTimer_.stop();
        if (failed)
            return Fail(kHeaderError);
        if (!ready || !row_ || page_.RowOfObject(row_) < 0 || !row_->HasHeader())
            return Fail(kHeaderNotReady);
        return WhenIdle([this] { AskFragment(); });
    }
    if (matches(Await::fragment, TASSKStep::fragment)) {
        await_ = Await::none;
        stepTimer_.stop();
        if (failed)
            return Fail(kFragmentError);
        if (!ready)
            return Fail(kFragmentNotReady);
        return Finish();
    }
}

void TASSKEventHandler::Finish() {
    if (finished_)
        return;
    finished_ = true;
    stage_ = 7;
    await_ = Await::none;
    stepTimer_.stop();
    if (row_ && page_.RowOfObject(row_) >= 0 && !row_->DestFile.isEmpty() && QFile::exists(row_->DestFile)) {
        const QString target = FragmentFileName(row_->DestFile, eventTime_, [](const QString& n) { return QFile::exists(n); });
        if (QFile::rename(row_->DestFile, target)) {
            result_ = target;
            Log(kReady, QFileInfo(target).fileName());
            app::QueueBackup(target);
            app::QueueAutoConvert(target, false);
        } else {
            Trace(QStringLiteral("RSS %1: %2 not renamed").arg(page_.RSSNum()).arg(row_->DestFile));
        }
        if (!row_->LocalFile.isEmpty())
            QFile::remove(row_->LocalFile);
        row_->LocalFile.clear();
    }
    if (statusTimerWasOn_)
        page_.statusTimer_.start();
    if (asskTimerWasOn_ && !page_.asskTimer_.isActive())
        page_.asskTimer_.start();
    page_.ASSKFinished();
}

}  // namespace pages
