#include "pages/rss_backup.h"

#include "core/format.h"
#include "core/threads.h"
#include "link/conn/conn_texts.h"
#include "link/rss/rss_command_layer.h"
#include "link/transfer/rss_filer.h"
#include "pages/rss_page_files.h"
#include "settings/names_recorder.h"

#include <QPointer>

#include <algorithm>
#include <array>
#include <mutex>

namespace pages {

using namespace zlink;

namespace {

enum TBackupText : size_t {
    tbCaption, tbFileExists, tbOverwrite, tbBackup,
    tbResult1, tbResult2, tbResult3, tbResult4, tbResult5, tbResult6, tbUnknown,
    BackupTextCount
};

constexpr core::TTextPair kTexts[BackupTextCount] = {
    {"РСС %s: Резервное копирование", "SSR %s: Backup"},
    {"Файл существует?", "File exists?"},
    {"Файл %s существует. Перезаписать?", "File %s exists. Overwrite?"},
    {"Резервное копирование", "Backup"},
    {"Ошибка открытия исходного файла", "Source file open error"},
    {"Ошибка создания файла-приемника", "Destination file create error"},
    {"Ошибка чтения исходного файла", "Source file read error"},
    {"Ошибка записи файла-приемника", "Destination file write error"},
    {"Ошибка закрытия файла-приемника", "Destination file close error"},
    {"Ошибка закрытия исходного файла", "Source file close error"},
    {"Неизвестная ошибка", "Unknown error"},
};

QString BT(TBackupText t);

}  // namespace

core::TTextTable& BackupTexts() {
    static core::TTextTable table("RSSBkUp", core::kKeyZelvo, kTexts);
    static std::once_flag loaded;
    std::call_once(loaded, [] { table.Load(); });
    return table;
}

namespace {
QString BT(TBackupText t) { return BackupTexts().Text(t); }
}  // namespace

QString BackupResultText(uint32_t result) {
    if (result >= 1 && result <= 6)
        return BT(TBackupText(tbResult1 + result - 1));
    return BT(tbUnknown);
}

QStringList FilterBackupFiles(const QStringList& files, const QString& entry) {
    const QString e = entry.toUpper();
    QStringList out;
    for (const QString& f : files) {
        if (e.contains(QLatin1String(".*"))) {
            out << f;
            continue;
        }
        const int dot = f.lastIndexOf(QChar('.'));
        const QString ext = dot < 0 ? QString() : f.mid(dot).toUpper();
        if (!ext.isEmpty() && ext != QLatin1String(".") && e.contains(ext))
            out << f;
    }
    out.sort(Qt::CaseInsensitive);
    return out;
}

// The worker: walks the run's files and waits on the event for each answer.
class TRSSBackUpModel::Worker {
public:
    Worker(TRSSBackUpModel* model, QStringList files)
        : target_(model), progress_(&model->progress_), cancel_(&model->progressCancel_), panel_(model->panel_.get()),
          files_(std::move(files)) {}
    ~Worker() {
        Terminate();
        if (thread_.joinable())
            thread_.join();
    }
    void Start() {
        thread_ = std::thread([this] { Execute(); });
    }
    void Terminate() {
        {
            std::lock_guard g(m_);
            terminated_ = true;
        }
        cv_.notify_all();
    }
    void SetEvent() {
        {
            std::lock_guard g(m_);
            event_ = true;
        }
        cv_.notify_all();
    }
    void Join() {
        if (thread_.joinable())
            thread_.join();
    }
    QString Current() {
        std::lock_guard g(m_);
        return current_;
    }
    std::atomic<int> answer{0};

private:
    bool Wait() {
        std::unique_lock l(m_);
        cv_.wait(l, [this] { return event_ || terminated_; });
        event_ = false;
        return !terminated_;
    }
    bool Stopped() {
        std::lock_guard g(m_);
        return terminated_;
    }
    void Post(uint32_t msg, uintptr_t wparam) { core::PostWindowMessage(target_, msg, wparam, 0); }
    void Execute() {
        for (const QString& name : files_) {
            if (Stopped() || cancel_->load() || (panel_ && panel_->CancelPressed()))
                break;
            {
                std::lock_guard g(m_);
                current_ = name;
            }
            answer.store(0);
            Post(WM_BACKUP_STEP, 0);
            if (!Wait())
                break;
            const int a = answer.load();
            if (a == mrCancel)
                break;
            if (a != mrNo) {
                Post(WM_BACKUP_STEP, 1);
                if (!Wait())
                    break;
            }
            ++*progress_;
        }
        Post(WM_BACKUP_END, 0);
    }

    QPointer<QObject> target_;
    std::atomic<int>* progress_;
    std::atomic<bool>* cancel_;
    zlink::IFilerPanel* panel_;  // outlives the worker; its cancel flag is read from any thread
    QStringList files_;
    std::thread thread_;
    std::mutex m_;
    std::condition_variable cv_;
    bool event_ = false;
    bool terminated_ = false;
    QString current_;
};

bool TRSSBackUpModel::MayOpen(int rss, const QStringList& drives) {
    return app::IsValidDeviceNumber(rss) && rss != kBPTVNumber && !drives.isEmpty();
}

TRSSBackUpModel::TRSSBackUpModel(int rss, int sourceDrive, const QStringList& files, const QStringList& extensions,
                                 const QStringList& drives, QObject* parent)
    : QObject(parent), rss_(rss), sourceDrive_(sourceDrive), files_(files), extensions_(extensions) {
    BackupTexts();
    if (extensions_.isEmpty())
        extensions_ << QStringLiteral("*.*");
    const QString source = app::MediaNumberToStr(unsigned(sourceDrive));
    for (const QString& d : drives)
        if (d.compare(source, Qt::CaseInsensitive) != 0)
            destDrives_ << d;
    SetExtension(0);
}

TRSSBackUpModel::~TRSSBackUpModel() {
    down_ = true;
    Stop();
}

QString TRSSBackUpModel::Caption() const {
    return QString::fromStdString(core::Format(BackupTexts().Utf8(tbCaption), app::DeviceNumberToStr(rss_).toStdString().c_str()));
}

QString TRSSBackUpModel::SourceDriveText() const { return app::MediaNumberToStr(unsigned(sourceDrive_)); }

int TRSSBackUpModel::DestDrive() const {
    return destIndex_ >= 0 && destIndex_ < destDrives_.size() ? int(app::StrToMediaNumber(destDrives_[destIndex_])) : 11;
}

void TRSSBackUpModel::Changed() {
    if (hooks_.onChanged && !down_)
        hooks_.onChanged();
}

void TRSSBackUpModel::SetExtension(int index) {
    extIndex_ = std::clamp(index, 0, int(extensions_.size()) - 1);
    shown_ = FilterBackupFiles(files_, extensions_[extIndex_]);
    selected_.clear();
    if (!shown_.isEmpty())
        selected_ << shown_.front();
    Changed();
}

void TRSSBackUpModel::Run(bool all) {
    if (Running())
        return;
    QStringList list;
    if (all) {
        list = shown_;
    } else {
        // The selected ones, in list order.
        for (const QString& f : shown_)
            if (selected_.contains(f))
                list << f;
    }
    destFiles_.clear();
    status_.clear();
    errorEnded_ = false;
    all_ = false;
    progress_.store(0);
    progressCancel_.store(false);
    progressMax_ = int(list.size());
    panel_ = zlink::MakeFilerPanel(QPoint(0, 0), Caption(), progressMax_);
    worker_ = std::make_unique<Worker>(this, list);
    worker_->Start();
    Changed();
}

void TRSSBackUpModel::Stop() {
    if (worker_) {
        worker_->Terminate();
        worker_->SetEvent();
        worker_->Join();
        worker_.reset();
    }
    panel_.reset();
}

void TRSSBackUpModel::CancelProgress() {
    progressCancel_.store(true);
    if (panel_)
        panel_->PressCancel();
}

bool TRSSBackUpModel::event(QEvent* e) {
    if (e->type() != core::TWindowMessageEvent::EventType())
        return QObject::event(e);
    const auto* m = static_cast<core::TWindowMessageEvent*>(e);
    if (down_)
        return true;
    if (m->Msg() == WM_BACKUP_STEP)
        Step(int(m->WParam() & 0xFFFF), m->WParam());
    else if (m->Msg() == WM_BACKUP_END)
        RunEnded();
    return true;
}

void TRSSBackUpModel::EndWithError(const QString& text) {
    status_ = text;
    errorEnded_ = true;
    if (worker_) {
        worker_->Terminate();
        worker_->SetEvent();
    }
    Changed();
}

void TRSSBackUpModel::RunEnded() {
    if (!worker_)
        return;
    worker_->Join();
    worker_.reset();
    panel_.reset();
    if (!errorEnded_)
        status_.clear();
    Changed();
}

void TRSSBackUpModel::Step(int step, uintptr_t wparam) {
    if (!worker_)
        return;
    static const int kCmd[3] = {0x1E, 0x43, 0x47};
    if (step < 0 || step > 2)
        return;
    bool gaveUp = false;
    if (WaitConnector_msg(rss_, kCmd[step], this, WM_BACKUP_STEP, wparam, 0, false, &gaveUp) == rsBusy) {
        if (gaveUp)
            EndWithError(ConnectorStatusStr(rss_, rsBusy));
        return;
    }
    const QString name = worker_->Current();
    if (panel_ && step == 0) {
        panel_->SetPosition(progress_.load());
        panel_->SetStatusText(name);
    }
    QPointer<TRSSBackUpModel> self(this);
    auto cb = [self](void (TRSSBackUpModel::*m)(const TRSSAnswer&)) {
        return [self, m](int, int, const TRSSAnswer& a) {
            if (self && !self->down_ && self->worker_)
                (self.data()->*m)(a);
        };
    };
    TRSSStatus s = rsOk;
    if (step == 0) {
        s = AskRSSFileCheck(rss_, DestDrive(), name, false, cb(&TRSSBackUpModel::CbCheck));
        status_ = BT(tbFileExists);
    } else if (step == 1) {
        s = AskRSSStartApp(rss_, kBackupApp, 11, 11, nullptr, cb(&TRSSBackUpModel::CbStart));
        status_ = BT(tbBackup);
    } else {
        std::array<uint8_t, 16> data{};
        data[0] = uint8_t(sourceDrive_);
        data[1] = uint8_t(sourceDrive_ >> 8);
        data[2] = uint8_t(DestDrive());
        data[3] = uint8_t(DestDrive() >> 8);
        const app::TDosRecord rec = app::FileNameToDosRecord(name, 0x20);
        std::copy(rec.begin(), rec.end(), data.begin() + 4);
        s = AskRSSBackup(rss_, 1, int(data.size()), data.data(), cb(&TRSSBackUpModel::CbCopy));
        status_ = name;
    }
    if (s != rsOk)
        return EndWithError(ConnectorStatusStr(rss_, s));
    Changed();
}

void TRSSBackUpModel::CbCheck(const TRSSAnswer& ans) {
    const int code = ans.FAnsCode;
    if (code < 0)
        return EndWithError(RouterErrorStr(rss_, code));
    if (code > 0 && code != 17)
        return EndWithError(RSSErrorStr(rss_, code));
    bool exists = false;
    const TRSSStatus r = GetRSSFileCheck(rss_, exists);
    if (r != rsOk)
        return EndWithError(ConnectorStatusStr(rss_, r));
    int answer = mrYes;
    if (exists && !all_) {
        const QString text =
            QString::fromStdString(core::Format(BackupTexts().Utf8(tbOverwrite), worker_->Current().toStdString().c_str()));
        answer = hooks_.ask ? hooks_.ask(text) : int(mrNo);
        if (answer == mrAll)
            all_ = true;
    }
    worker_->answer.store(answer);
    worker_->SetEvent();
}

void TRSSBackUpModel::CbStart(const TRSSAnswer& ans) {
    const int code = ans.FAnsCode;
    if (code < 0)
        return EndWithError(RouterErrorStr(rss_, code));
    if (code > 0)
        return EndWithError(RSSErrorStr(rss_, code));
    const TRSSStatus r = GetRSSStartApp(rss_);
    if (r != rsOk)
        return EndWithError(ConnectorStatusStr(rss_, r));
    core::PostWindowMessage(QPointer<QObject>(this), WM_BACKUP_STEP, 2, 0);
}

void TRSSBackUpModel::CbCopy(const TRSSAnswer& ans) {
    const int code = ans.FAnsCode;
    if (code < 0)
        return EndWithError(RouterErrorStr(rss_, code));
    if (code > 0)
        return EndWithError(RSSErrorStr(rss_, code));
    std::array<uint8_t, 512> buf{};
    const TRSSStatus r = GetRSSBackup(rss_, buf.data());
    if (r != rsOk)
        return EndWithError(ConnectorStatusStr(rss_, r));
    const uint32_t result = uint32_t(buf[0]) | uint32_t(buf[1]) << 8 | uint32_t(buf[2]) << 16 | uint32_t(buf[3]) << 24;
    if (result != 0)
        return EndWithError(BackupResultText(result));
    const QString name = worker_->Current();
    if (!destFiles_.contains(name))
        destFiles_ << name;
    worker_->SetEvent();
    Changed();
}

}  // namespace pages
