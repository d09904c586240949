#include "pages/rss_page_model.h"

#include "core/cmdline.h"
#include "core/format.h"
#include "core/threads.h"
#include "core/trace.h"
#include "gaugix/gaugix.h"
#include "link/conn/conn_interfaces.h"
#include "link/conn/conn_manager.h"
#include "link/conn/conn_texts.h"
#include "link/transfer/rss_queries.h"
#include "pages/multi_files_thread.h"
#include "pages/rss_page_texts.h"
#include "pages/sync_start.h"
#include "records/header_text.h"
#include "settings/names_recorder.h"
#include "settings/settings_glb.h"

#include <QDateTime>
#include <QEvent>
#include <QFile>
#include <QPointer>

#include <algorithm>
#include <mutex>

namespace pages {

using namespace zlink;

namespace {

std::mutex gCloserLock;
TViewerCloser gCloser;
// Every page of the process, in the order they were made (GUI thread only).
std::vector<TRSSPageModel*> gPages;

void Trace(const QString& text) { core::DebugWriteLn(core::DebugFile(), -1, text.toStdString()); }

bool IsDirEntry(const QString& name, const uint8_t* entry32) {
    return name == QLatin1String("..") || (entry32 && (entry32[11] & 0x10));
}

}  // namespace

uint32_t LedColourOf(int connectorStatus) {
    return connectorStatus == 0 ? kLedGreen : connectorStatus == rsBusy ? kLedYellow : kLedRed;
}

void SetViewerCloser(TViewerCloser closer) {
    std::lock_guard<std::mutex> g(gCloserLock);
    gCloser = std::move(closer);
}

TRSSFileObject::~TRSSFileObject() {
    // A viewer that does not close must not keep the page in this loop: a bounded number of
    // tries, and none for an object that never had a viewer.
    if (!GraphCaption.isEmpty()) {
        TViewerCloser closer;
        {
            std::lock_guard<std::mutex> g(gCloserLock);
            closer = gCloser;
        }
        for (int i = 0; closer && i < 64 && closer(GraphCaption); ++i) {
        }
    }
    if (!LocalFile.isEmpty())
        QFile::remove(LocalFile);
}

bool TRSSFileObject::HasHeader() const { return records::IsValidHeaderId(records::DecodeHeader(Header.data())); }

records::TDateTime ToRecordDateTime(const QDateTime& at) {
    const QDate d = at.date();
    const QTime t = at.time();
    return records::EncodeDateTime(d.year(), d.month(), d.day(), t.hour(), t.minute(), t.second(), t.msec());
}

records::TDateTime NowDateTime() { return ToRecordDateTime(QDateTime::currentDateTime()); }

void ClassifyFile(TRSSFileObject& o, const QString& name, const uint8_t* entry32, uint32_t size, bool autoLoad) {
    const int dot = name.lastIndexOf('.');
    const QString ext = dot < 0 || name == QLatin1String("..") ? QString() : name.mid(dot + 1).toLower();
    const QString upper = name.toUpper();
    o.IsDir = IsDirEntry(name, entry32);
    o.IsRecord = !o.IsDir && (ext == QLatin1String("zdb") || ext == QLatin1String("cdb"));
    o.IsSystemCfg = !o.IsDir && upper.contains(QLatin1String("SYSTEM")) && ext == QLatin1String("cfg");
    o.IsSensorCfg = !o.IsDir && upper.contains(QLatin1String("SENSOR")) && ext == QLatin1String("cfg");
    o.IsModemCfg = !o.IsDir && upper == QLatin1String("MODEM.CFG");
    o.IsLog = !o.IsDir && ext == QLatin1String("log");
    o.DateValid = true;
    if (entry32) {
        const uint32_t time = uint32_t(entry32[22]) | uint32_t(entry32[23]) << 8;
        const uint32_t date = uint32_t(entry32[24]) | uint32_t(entry32[25]) << 8;
        try {
            o.FileDate = records::FileDateToHeaderDateTime(date << 16 | time, true);
        } catch (const records::EConvertError&) {
            o.FileDate = NowDateTime();
            o.DateValid = false;
        }
        o.FileSize = uint32_t(entry32[28]) | uint32_t(entry32[29]) << 8 | uint32_t(entry32[30]) << 16 |
                     uint32_t(entry32[31]) << 24;
    } else {
        o.FileDate = NowDateTime();
        o.FileSize = size;
    }
    o.AutoLoad = autoLoad;
    if (o.FileSize <= 512)
        o.IsRecord = false;
}

QString FormatDriveSize(const QString& format, int64_t bytes) {
    int64_t v = bytes / 1024;
    const bool mega = bytes > 0x40000000LL;
    if (mega)
        v /= 1024;
    QString s = QString::fromStdString(core::Format(format.toStdString().c_str(), int(v)));
    if (mega && !s.isEmpty())
        s[s.size() - 1] = QChar('M');
    return s;
}

QString TimeLabelText(records::TDateTime rssTime, int voltageWord, records::TDateTime now) {
    QString s = QString::fromStdString(
        core::Format(PageTexts().Utf8(tpTimeLabel), records::DateTimeToText(rssTime).toStdString().c_str()));
    // The recorder reports a switched-off supply as exactly 55 decivolts; the raw word is
    // compared, not a product of floats.
    if (voltageWord >= 0) {
        if (voltageWord == 55)
            s += PgText(tpUpOff);
        else
            s += QString::fromStdString(core::Format(PageTexts().Utf8(tpUpVolts), voltageWord * 0.1));
    }
    s += QString::fromStdString(
        core::Format(PageTexts().Utf8(tpUpdated), records::DateTimeToText(now).toStdString().c_str()));
    return s;
}

QString TFileRow::DateText() const {
    if (!obj || !obj->DateValid)
        return QStringLiteral("???");
    try {
        return records::DateTimeToText(obj->FileDate);
    } catch (const records::EConvertError&) {
        return QStringLiteral("???");
    }
}

QString TFileRow::SizeText() const {
    if (!obj)
        return QString();
    return obj->IsDir ? PgText(tpDir) : QString::number(obj->FileSize);
}

int CompareRows(const TFileRow& a, const TFileRow& b, int kind) {
    if (!a.obj || !b.obj) {
        if (a.obj)
            return -1;
        if (b.obj)
            return 1;
        return QString::localeAwareCompare(a.caption, b.caption);
    }
    if (a.obj->IsDir != b.obj->IsDir)
        return a.obj->IsDir ? -1 : 1;
    if (kind == 1)
        return a.obj->FileDate < b.obj->FileDate ? -1 : a.obj->FileDate > b.obj->FileDate ? 1 : 0;
    if (kind == 2)
        return a.obj->FileSize < b.obj->FileSize ? -1 : a.obj->FileSize > b.obj->FileSize ? 1 : 0;
    return QString::localeAwareCompare(a.caption, b.caption);
}

// ---------------------------------------------------------------------------------------

TRSSPageModel::TRSSPageModel(QObject* parent) : QObject(parent), mode_(std::make_unique<TRSSModeSheet>(*this)) {
    PageTexts();
    gPages.push_back(this);
    statusTimer_.setSingleShot(false);
    asskTimer_.setSingleShot(false);
    connect(&statusTimer_, &QTimer::timeout, this, [this] { StatusTick(false); });
    connect(&asskTimer_, &QTimer::timeout, this, [this] { StatusTick(true); });
    transportTimer_.setInterval(10000);
    connect(&transportTimer_, &QTimer::timeout, this, [this] { TransportTick(); });
    transportTimer_.start();
}

TRSSPageModel::~TRSSPageModel() { Shutdown(); }

std::vector<TRSSPageModel*> TRSSPageModel::OpenPages() { return gPages; }

bool TRSSPageModel::StartASSKEventHandler(records::TDateTime eventTime, TASSKTimes times) {
    if (assk_ || down_)
        return false;
    assk_ = std::make_unique<TASSKEventHandler>(*this, eventTime, times);
    assk_->Start();
    return true;
}

void TRSSPageModel::NotifyASSK(TASSKStep step, bool failed, bool ready) {
    if (assk_)
        assk_->StepDone(step, failed, ready);
}

void TRSSPageModel::ASSKFinished() {
    // Called from inside the download: it goes once it has returned.
    if (assk_)
        assk_.release()->deleteLater();
}

void TRSSPageModel::Shutdown() {
    if (down_)
        return;
    down_ = true;
    gPages.erase(std::remove(gPages.begin(), gPages.end(), this), gPages.end());
    hooks_ = {};
    binding_.SetHooks({});
    binding_.Unbind();
    statusTimer_.stop();
    asskTimer_.stop();
    transportTimer_.stop();
    // An event download ends with its page: nothing of it may run on.
    assk_.reset();
    // The batch worker is stopped and joined first: it must never reach a freed page.
    StopBatch();
    // The command in flight ends; the route stays for the main window, which disconnects
    // the recorder itself (dropping it here while a command is under way ends the process).
    if (rss_ > 0 && RSSCommands())
        TerminateRSSConnector(rss_, false);
    rows_.clear();
    files_.clear();
    disks_.clear();
}

TRSSAnswerCallback TRSSPageModel::Bind(void (TRSSPageModel::*m)(int, int, const TRSSAnswer&)) {
    QPointer<TRSSPageModel> self(this);
    return [self, m](int rss, int cmd, const TRSSAnswer& ans) {
        if (self && !self->down_)
            (self.data()->*m)(rss, cmd, ans);
    };
}

bool TRSSPageModel::IsTcp() const { return IsRSSOverTCP(uint32_t(rss_)); }

void TRSSPageModel::Changed() {
    if (hooks_.onChanged)
        hooks_.onChanged();
}

void TRSSPageModel::LogEvent(const QString& text) { AddLogEvent(text, true); }

void TRSSPageModel::SetIdle(bool idle) {
    if (down_)
        return;
    // A batch keeps the page busy from its first item to its end.
    if (idle && batch_ && batch_->CurrentRow.load())
        return;
    idle_ = idle;
    binding_.SetState(idle, status_);
    Changed();
    if (hooks_.onIdleChange)
        hooks_.onIdleChange(idle);
}

void TRSSPageModel::Busy(const QString& text) {
    status_ = text;
    SetIdle(false);
}

void TRSSPageModel::ShowRouterError(int code) {
    status_ = RouterErrorStr(rss_, code);
    LogEvent(status_);
    if (code == kAnsNotDelivered)
        ReportConnectionState(true, QString::fromStdString(core::Format(PageTexts().Utf8(tpConnBroken),
                                                                         RecorderText(rss_).toStdString().c_str())));
    Changed();
}

void TRSSPageModel::ShowRSSError(int code) {
    status_ = RSSErrorStr(rss_, code);
    LogEvent(status_);
    Changed();
}

bool TRSSPageModel::EndedByError(int code) {
    if (code < 0)
        ShowRouterError(code);
    else if (code > 0)
        ShowRSSError(code);
    else
        return false;
    SetIdle(true);
    return true;
}

void TRSSPageModel::ShowConnectorResult(int result) {
    if (result != 0) {
        LogEvent(ConnectorStatusStr(rss_, result));
    } else {
        status_ = PgText(tpSuccess);
        ReportConnectionRestored();
    }
    led_ = LedColourOf(result);
    Changed();
}

void TRSSPageModel::Refused(int status) {
    LogEvent(ConnectorStatusStr(rss_, status));
    SetIdle(true);
}

// ---- binding and first contact --------------------------------------------------------

void TRSSPageModel::AttachRegistry(network::TRecorderRegistry* registry, QObject* page) {
    binding_.SetHooks({[this](const network::TRecorderLink& l) { OnLink(l); },
                       [this](bool on) {
                           highlight_ = on;
                           Changed();
                       },
                       [this] { Cancel(); }, [this] { ReportConnectionRestored(); }});
    binding_.Attach(registry, page);
}

void TRSSPageModel::OnLink(const network::TRecorderLink& link) {
    // A link that is not TCP has no lights to show; a command connection that comes up
    // clears the clock label.
    if (link.kind == network::TLinkKind::Tcp && link.command && !(link_.kind == network::TLinkKind::Tcp && link_.command))
        ClearDateTime();
    link_ = link;
    Changed();
}

void TRSSPageModel::SetRSSNum(int number) {
    rss_ = number;
    binding_.Bind(number);
    caption_ = app::DeviceNumberToStr(number);
    const int interval = GetRSSWaitInterval(number);
    statusTimer_.setInterval(interval);
    asskTimer_.setInterval(interval);
    asskFirst_ = true;
    asskTimer_.start();
    Changed();
}

void TRSSPageModel::InitConnection(bool keepIP) {
    if (!IsTcp()) {
        keepIP_ = keepIP;
        if (!keepIP) {
            SetIPAddr();
            return;
        }
    }
    PostStep(6);
}

void TRSSPageModel::SetIPAddr() {
    const TRSSStatus s = AskRSSSetIPAddrCfg(rss_, Bind(&TRSSPageModel::CbSetIP));
    if (s != rsOk)
        return Refused(s);
    diskSize_.clear();
    freeSize_.clear();
    Busy(PgText(tpSetIP));
}

void TRSSPageModel::CbSetIP(int, int, const TRSSAnswer&) {
    ShowConnectorResult(GetRSSSetIPAddr());
    // The refresh follows whatever the address command did: the recorder may have kept its
    // address all along.
    PostStep(6);
}

void TRSSPageModel::DetectRSSNumber() {
    const TRSSStatus s = AskRSSDetectNum(Bind(&TRSSPageModel::CbDetect));
    if (s != rsOk)
        return Refused(s);
    diskSize_.clear();
    freeSize_.clear();
    Busy(PgText(tpDetect));
}

void TRSSPageModel::CbDetect(int, int, const TRSSAnswer& ans) {
    if (EndedByError(ans.FAnsCode))
        return;
    rss_ = 0;
    uint16_t n = 0;
    ShowConnectorResult(GetRSSDetectNum(n));
    rss_ = n;
    if (n == 0)
        return SetIdle(true);
    if (!binding_.Bind(n))
        Trace(QStringLiteral("RSS %1: another page holds the number").arg(n));
    caption_ = app::DeviceNumberToStr(n);
    Changed();
    PostStep(IsTcp() ? 6 : 14);
    if (hooks_.onRSSNumDetected)
        hooks_.onRSSNumDetected(n);
}

// ---- the step dispatcher ----------------------------------------------------------------

void TRSSPageModel::PostStep(int step) {
    if (!down_)
        core::PostWindowMessage(QPointer<QObject>(this), WM_PAGE_STEP, uintptr_t(step), 0);
}

bool TRSSPageModel::event(QEvent* e) {
    if (e->type() == core::TWindowMessageEvent::EventType()) {
        const auto* m = static_cast<core::TWindowMessageEvent*>(e);
        if (down_)
            return true;
        if (m->Msg() == WM_PAGE_STEP)
            Step(int(m->WParam() & 0xFFFF), m->WParam());
        else if (m->Msg() == WM_PAGE_UUTV && !down_)
            mode_->EmulateUUTV();
        else if (m->Msg() == WM_PAGE_BATCH_END)
            BatchEnded();
        else if (m->Msg() == WM_PAGE_CONVERT)
            ConvertZDBToQDB(reinterpret_cast<TRSSFileObject*>(m->WParam()));
        return true;
    }
    return QObject::event(e);
}

bool TRSSPageModel::Gate(int cmd, uintptr_t wparam) {
    bool gaveUp = false;
    const TRSSStatus s = WaitConnector_msg(rss_, cmd, this, WM_PAGE_STEP, wparam, 0, true, &gaveUp);
    if (s != rsBusy)
        return true;
    if (gaveUp) {
        // The step is dropped: the page must not stay busy on a request that never went.
        status_ = ConnectorStatusStr(rss_, rsBusy);
        LogEvent(status_);
        SetIdle(true);
    }
    return false;
}

void TRSSPageModel::Step(int step, uintptr_t wparam) {
    static const int kCodes[17] = {0x1D, 0x1B, 0x12, 0, 0x19, 0x14, 0x46, 0x14, 0x14,
                                   0x14, 0x43, 0x44, 0x43, 0x43, 0xFFFF, 0x25, 0x14};
    if (step < 0 || step > 16 || step == 3)
        return;
    lastStep_ = step;
    if (!Gate(kCodes[step], wparam))
        return;
    ++stepsRun_[size_t(step)];
    switch (step) {
        case 0: AskDrives(); break;
        case 1: AskDriveSize(); break;
        case 2: AskFileList(); break;
        case 4: DeleteFile(currentItem_); break;
        case 5: WriteFile(); break;
        case 7: case 8: case 9: case 16: EditStep(step); break;
        case 6: Refresh(); break;
        case 10: mode_->ApplySystemParams(); break;
        case 11: mode_->AskStatus(); break;
        case 12: mode_->StartApp(); break;
        case 13: mode_->StopApp(); break;
        case 14: InitConnection(keepIP_); break;
        case 15: AskTime(); break;
        default: break;
    }
}

// ---- refresh chain ---------------------------------------------------------------------

void TRSSPageModel::Refresh() {
    if (rss_ == 0)
        return DetectRSSNumber();
    AskSysParams();
}

void TRSSPageModel::AskSysParams() {
    const TRSSStatus s = AskRSSSysParams(rss_, Bind(&TRSSPageModel::CbSysParams));
    if (s != rsOk)
        return Refused(s);
    Busy(PgText(tpSysParams));
}

void TRSSPageModel::CbSysParams(int, int, const TRSSAnswer& ans) {
    if (EndedByError(ans.FAnsCode))
        return;
    const TRSSStatus r = GetRSSSysParams(rss_, sys_.data());
    ShowConnectorResult(r);
    if (r != rsOk)
        return SetIdle(true);
    BuildInfoHint();
    mode_->ShowSystemParams();
    // After an "apply" the new parameters are all that was wanted.
    if (mode_->TakeApplying())
        return SetIdle(true);
    PostStep(0);
}

void TRSSPageModel::BuildInfoHint() { infoHint_ = SysParamsHint(sys_, RSSTransportName(uint32_t(rss_))); }

QString SysParamsHint(const std::array<uint8_t, 42>& sys, const QString& connection) {
    auto w = [&sys](int off) { return int(sys[size_t(off)] | sys[size_t(off) + 1] << 8); };
    const int major = w(2), minor = sys[4], flags = sys[5];
    const bool fresh = records::VersionAbove(major, minor, 5, 6);
    QStringList flagTexts;
    const char* names[4] = {"5R", "CTID", "Calibration", "8=4+4"};
    for (int b = 0; b < 4; ++b)
        if (flags & (1 << b))
            flagTexts << QString::fromLatin1(names[b]);
    QString line = flagTexts.join(' ');
    if (!line.isEmpty())
        line += QStringLiteral("\r\n");
    const QString a1 = fresh ? QStringLiteral("-") : records::AttAliasToLabel(w(14));
    const QString a2 = fresh ? QStringLiteral("-") : records::AttAliasToLabel(w(16));
    const int channels = w(18);
    QString h;
    h += QStringLiteral("%1: %2\r\n%3: %4.%5\r\n%6").arg(PgText(tpSSRNumber)).arg(w(0)).arg(PgText(tpSoftVersion))
             .arg(major).arg(minor).arg(line);
    h += QStringLiteral("%1: %2\r\n%3: %4\r\n%5: %6\r\n").arg(PgText(tpProfile)).arg(w(6)).arg(PgText(tpWatchPoint))
             .arg(w(8)).arg(PgText(tpExplPoint)).arg(w(10));
    // The rate in Hz, not its code ("%6.5g": 31.25 Hz is no "31").
    const QString rate = QString::fromStdString(core::Format("%6.5g", QDBRealDiscrFreq(w(12))));
    h += QStringLiteral("%1: %2\r\n%3: %4\r\n%5: %6\r\n%7: %8\r\n")
             .arg(PgText(tpSampleFreq), rate, PgText(tpAmp1), a1, PgText(tpAmp2), a2, PgText(tpChannels))
             .arg(channels);
    h += QStringLiteral("%1: %2\r\n%3: %4\r\n").arg(PgText(tpIntegrator))
             .arg(records::ProcessingToStr(int16_t(w(22)))).arg(PgText(tpConnection)).arg(connection);
    for (int c = 0; c < std::min(channels, 8); ++c) {
        // The channel's configured name, as everywhere else the operator meets a channel.
        const QString name = app::GlbDlg() ? app::GlbDlg()->GetChannelName(c) : QString::number(c + 1);
        h += fresh ? QStringLiteral("(%1: %2)").arg(name, records::AttAliasToLabel(w(26 + 2 * c)))
                   : QStringLiteral("(-, -)");
    }
    return h;
}

void TRSSPageModel::AskDrives() {
    if (rss_ == 0)
        return DetectRSSNumber();
    const TRSSStatus s = AskRSSDrives(rss_, Bind(&TRSSPageModel::CbDrives));
    if (s != rsOk)
        return Refused(s);
    diskSize_.clear();
    freeSize_.clear();
    Busy(PgText(tpDrivesList));
}

void TRSSPageModel::CbDrives(int, int, const TRSSAnswer& ans) {
    if (ans.FAnsCode == -9 || ans.FAnsCode == kAnsNotDelivered)
        app::ClearStationARP(RecorderText(rss_));
    if (EndedByError(ans.FAnsCode))
        return;
    disks_.clear();
    drives_.clear();
    if (hooks_.onDiskListChange)
        hooks_.onDiskListChange(drives_);
    QStringList list;
    const TRSSStatus r = GetRSSDrives(rss_, list);
    drives_ = list;
    ShowConnectorResult(r);
    if (r != rsOk || drives_.isEmpty()) {
        diskIndex_ = -1;
        return SetIdle(true);
    }
    for (const QString& d : drives_)
        disks_.push_back({int(app::StrToMediaNumber(d)), 0, 0, false});
    // The remembered drive is kept unless it was the first (RAM): the last drive is the
    // data drive the operator normally wants.
    if (!(diskIndex_ > 0 && diskIndex_ < drives_.size()))
        diskIndex_ = int(drives_.size()) - 1;
    mode_->RestoreDriveIndexes(int(drives_.size()));
    PostStep(1);
    if (hooks_.onDiskListChange)
        hooks_.onDiskListChange(drives_);
    Changed();
}

void TRSSPageModel::SelectDrive(int index) {
    if (index < 0 || index >= drives_.size())
        return;
    diskIndex_ = index;
    AskDriveSize();
}

void TRSSPageModel::AskDriveSize() {
    if (diskIndex_ < 0 || diskIndex_ >= int(disks_.size()))
        return SetIdle(true);
    TRSSDiskObject& d = disks_[size_t(diskIndex_)];
    d.drive = int(app::StrToMediaNumber(drives_[diskIndex_]));
    const TRSSStatus s = AskRSSDriveSize(rss_, d.drive, Bind(&TRSSPageModel::CbDriveSize));
    if (s != rsOk)
        return Refused(s);
    Busy(PgText(tpDriveSize));
}

void TRSSPageModel::CbDriveSize(int, int, const TRSSAnswer& ans) {
    if (EndedByError(ans.FAnsCode))
        return;
    int64_t total = 0, free = 0;
    const TRSSStatus r = GetRSSDriveSize(rss_, total, free);
    ShowConnectorResult(r);
    if (r != rsOk || diskIndex_ < 0 || diskIndex_ >= int(disks_.size()))
        return SetIdle(true);
    TRSSDiskObject& d = disks_[size_t(diskIndex_)];
    d.total = total;
    d.estimated = free == -1;
    d.free = d.estimated ? total : free;
    diskSize_ = FormatDriveSize(PgText(tpTotal), total);
    freeSize_.clear();
    Changed();
    PostStep(2);
}

void TRSSPageModel::AskFileList() {
    if (diskIndex_ < 0 || diskIndex_ >= int(disks_.size()))
        return SetIdle(true);
    const TRSSStatus s = AskRSSDriveFiles(rss_, disks_[size_t(diskIndex_)].drive, true, Bind(&TRSSPageModel::CbFileList));
    if (s != rsOk)
        return Refused(s);
    Busy(PgText(tpFilesList));
}

void TRSSPageModel::ClearRows() {
    rows_.clear();
    currentItem_ = -1;
    files_.clear();
}

void TRSSPageModel::CbFileList(int, int, const TRSSAnswer& ans) {
    const int code = ans.FAnsCode;
    if (code < 0) {
        ShowRouterError(code);
        dirChanging_ = false;
        SetIdle(true);
        return NotifyASSK(TASSKStep::list, true, false);
    }
    if (code > 0 && code != kAnsMorePages && code != 26) {
        ShowRSSError(code);
        dirChanging_ = false;
        SetIdle(true);
        return NotifyASSK(TASSKStep::list, true, false);
    }
    TRSSFileList list;
    if (code == 26) {
        const bool hadUp = !files_.empty() && files_.front().first == QLatin1String("..");
        if (dirChanging_ ? !hadUp : hadUp) {
            TRSSDirEntryBytes e{};
            const auto rec = app::FileNameToDosRecord(QStringLiteral(".."), 0);
            std::copy(rec.begin(), rec.begin() + 11, e.begin());
            e[11] = 0;
            const QDateTime n = QDateTime::currentDateTime();
            const uint16_t t = uint16_t(n.time().hour() << 11 | n.time().minute() << 5 | n.time().second() / 2);
            const uint16_t dt = uint16_t((n.date().year() - 1980) << 9 | n.date().month() << 5 | n.date().day());
            e[22] = uint8_t(t);
            e[23] = uint8_t(t >> 8);
            e[24] = uint8_t(dt);
            e[25] = uint8_t(dt >> 8);
            list.emplace_back(QStringLiteral(".."), e);
        }
    } else {
        const TRSSStatus r = GetRSSDriveFiles(rss_, list);
        ShowConnectorResult(r);
        if (r != rsOk) {
            dirChanging_ = false;
            SetIdle(true);
            return NotifyASSK(TASSKStep::list, true, false);
        }
    }
    TRSSDiskObject* disk = diskIndex_ >= 0 && diskIndex_ < int(disks_.size()) ? &disks_[size_t(diskIndex_)] : nullptr;
    if (disk && disk->estimated)
        disk->free = disk->total;
    ClearRows();
    if (hooks_.onFileListChange)
        hooks_.onFileListChange();
    // One update for the whole answer: a page that redrew itself per entry took minutes over
    // a directory of ten thousand files.
    rows_.reserve(list.size());
    files_.reserve(list.size());
    for (const auto& [name, entry] : list) {
        AppendFileItem(name, reinterpret_cast<const uint8_t*>(entry.data()), 0, false);
        if (disk && disk->estimated) {
            const TRSSFileObject& o = *files_.back().second;
            disk->free -= int64_t(o.FileSize);
        }
    }
    freeSize_ = disk ? FormatDriveSize(PgText(tpFree), disk->free) : QString();
    if (hooks_.onFileListLoaded)
        hooks_.onFileListLoaded();
    SortBy(0);
    if (code == 26)
        ShowRSSError(26);
    Trace(QStringLiteral("RSS %1: %2 names listed").arg(rss_).arg(list.size()));
    dirChanging_ = false;
    SetIdle(true);
    NotifyASSK(TASSKStep::list, false, true);
}

TRSSFileObject* TRSSPageModel::MakeFileObject(TRSSFileObject* existing, const QString& name, const uint8_t* entry32,
                                              uint32_t size, bool autoLoad) {
    TRSSFileObject* o = existing;
    if (!o) {
        files_.emplace_back(name, std::make_unique<TRSSFileObject>());
        o = files_.back().second.get();
    }
    ClassifyFile(*o, name, entry32, size, autoLoad);
    return o;
}

int TRSSPageModel::AppendFileItem(const QString& name, const uint8_t* entry32, uint32_t size, bool autoLoad) {
    TRSSFileObject* o = MakeFileObject(nullptr, name, entry32, size, autoLoad);
    if (filter_ != 2 && !o->IsRecord && !o->IsDir)
        return -1;
    rows_.push_back({name, o});
    return int(rows_.size()) - 1;
}

int TRSSPageModel::AddFileItem(const QString& name, const uint8_t* entry32, uint32_t size, bool autoLoad) {
    const int row = AppendFileItem(name, entry32, size, autoLoad);
    if (row >= 0)
        Changed();
    return row;
}

void TRSSPageModel::SetFilter(int index) {
    filter_ = std::clamp(index, 0, 2);
    PostStep(2);
}

void TRSSPageModel::SortBy(int kind) {
    sortKind_ = kind;
    const TRSSFileObject* current = currentItem_ >= 0 && currentItem_ < int(rows_.size()) ? rows_[size_t(currentItem_)].obj : nullptr;
    std::stable_sort(rows_.begin(), rows_.end(),
                     [kind](const TFileRow& a, const TFileRow& b) { return CompareRows(a, b, kind) < 0; });
    currentItem_ = -1;
    for (size_t i = 0; current && i < rows_.size(); ++i)
        if (rows_[i].obj == current)
            currentItem_ = int(i);
    Changed();
}

int TRSSPageModel::RowOf(const QString& name) const {
    for (size_t i = 0; i < rows_.size(); ++i)
        if (rows_[i].caption.compare(name, Qt::CaseInsensitive) == 0)
            return int(i);
    return -1;
}

bool TRSSPageModel::HasSystemCfg() const {
    for (const TFileRow& r : rows_)
        if (r.caption.compare(QLatin1String("SYSTEM.cfg"), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// ---- header of a selected record --------------------------------------------------------

void TRSSPageModel::SelectRow(int row) {
    if (row < 0 || row >= int(rows_.size())) {
        if (hooks_.onFileSelect)
            hooks_.onFileSelect(-1);
        return;
    }
    TRSSFileObject* o = rows_[size_t(row)].obj;
    if (o && o->IsRecord && !o->HasHeader()) {
        if (idle_) {
            currentItem_ = row;
            // A batch carries its answers from row to row: they stay.
            if (!BatchRunning()) {
                o->OverwriteAnswer = 0;
                o->SensorAnswer = 0;
            }
            const int drive = diskIndex_ >= 0 && diskIndex_ < int(disks_.size()) ? disks_[size_t(diskIndex_)].drive : 0;
            const TRSSStatus s = AskRSSZDBHeader(rss_, drive, rows_[size_t(row)].caption, Bind(&TRSSPageModel::CbHeader));
            if (s != rsOk)
                LogEvent(ConnectorStatusStr(rss_, s));
            else
                Busy(PgText(tpReadHeader));
        } else if (row != currentItem_ && !BatchRunning()) {
            o->OverwriteAnswer = 0;
            o->SensorAnswer = 0;
        }
    }
    if (hooks_.onFileSelect)
        hooks_.onFileSelect(idle_ ? row : -1);
}

void TRSSPageModel::CbHeader(int, int, const TRSSAnswer& ans) {
    if (ans.FAnsCode < 0) {
        ShowRouterError(ans.FAnsCode);
    } else if (ans.FAnsCode > 0 && ans.FAnsCode != kAnsEndOfFile) {
        ShowRSSError(ans.FAnsCode);
    } else if (currentItem_ >= 0 && currentItem_ < int(rows_.size()) && rows_[size_t(currentItem_)].obj) {
        TRSSFileObject& o = *rows_[size_t(currentItem_)].obj;
        const TRSSStatus r = GetRSSZDBHeader(rss_, o.Header.data());
        if (r == rsOk) {
            records::TQDBHeader h = records::DecodeHeader(o.Header.data());
            h.StartTime.Fraction = uint16_t(records::Ticks1024ToMs(h.StartTime.Fraction));
            records::EncodeHeader(h, o.Header.data());
        }
        ShowConnectorResult(r);
        SetIdle(true);
        if (r == rsOk && hooks_.onFileSelect)
            hooks_.onFileSelect(currentItem_);
        return NotifyASSK(TASSKStep::header, r != rsOk, r == rsOk);
    }
    SetIdle(true);
    NotifyASSK(TASSKStep::header, ans.FAnsCode != 0 && ans.FAnsCode != kAnsEndOfFile, false);
}

// ---- directories ------------------------------------------------------------------------

void TRSSPageModel::EnterDir(int row) {
    dirChanging_ = false;
    if (row < 0 || row >= int(rows_.size()) || diskIndex_ < 0 || diskIndex_ >= int(disks_.size()))
        return;
    const QString name = rows_[size_t(row)].caption;
    const TRSSStatus s = AskRSSChangeDir(rss_, disks_[size_t(diskIndex_)].drive, name, Bind(&TRSSPageModel::CbChangeDir));
    if (s != rsOk)
        return Refused(s);
    dirChanging_ = true;
    currentDir_ = name == QLatin1String("..") ? QString() : name;
    Busy(PgText(tpChangeDir));
}

void TRSSPageModel::CbChangeDir(int, int, const TRSSAnswer& ans) {
    if (ans.FAnsCode != 0) {
        currentDir_.clear();
        dirChanging_ = false;
        if (ans.FAnsCode < 0)
            ShowRouterError(ans.FAnsCode);
        else
            ShowRSSError(ans.FAnsCode);
        return SetIdle(true);
    }
    const TRSSStatus r = GetRSSChangeDir(rss_);
    if (r == rsOk)
        return PostStep(2);
    ShowConnectorResult(r);
    dirChanging_ = false;
    SetIdle(true);
}

bool TRSSPageModel::ChangeDir(int drive, const QString& dir) {
    const QString text = app::MediaNumberToStr(unsigned(drive));
    Trace(QStringLiteral("RSS %1: ChangeDir %2 %3").arg(rss_).arg(text, dir));
    if (text.compare(CurrentDrive(), Qt::CaseInsensitive) == 0 && dir.compare(currentDir_, Qt::CaseInsensitive) == 0)
        return true;
    int index = -1;
    for (int i = 0; i < drives_.size(); ++i)
        if (drives_[i].compare(text, Qt::CaseInsensitive) == 0)
            index = i;
    if (index < 0)
        return false;
    if (index != diskIndex_) {
        SelectDrive(index);
        return false;
    }
    if (rows_.empty())
        return dir.isEmpty();
    const TFileRow& first = rows_.front();
    if (!first.obj)
        return false;
    if (!first.obj->IsDir)
        return dir.isEmpty();
    if (dir.compare(currentDir_, Qt::CaseInsensitive) == 0)
        return true;
    if (!currentDir_.isEmpty()) {
        // In a subdirectory the first row is "..": up first.
        EnterDir(0);
        return false;
    }
    // At the root: the directory of that name, not whichever comes first.
    const int row = RowOf(dir);
    if (row < 0 || !rows_[size_t(row)].obj || !rows_[size_t(row)].obj->IsDir) {
        status_ = QString::fromStdString(core::Format(PageTexts().Utf8(tpNoChangeDir), RecorderText(rss_).toStdString().c_str(),
                                                      dir.toStdString().c_str()));
        LogEvent(status_);
        Changed();
        return false;
    }
    EnterDir(row);
    return false;
}

void TRSSPageModel::RequestFileList(bool lastDrive, bool firstDrive, bool atRoot, bool notInSub, bool records,
                                    bool allFiles) {
    const bool hasUpFirst = !files_.empty() && files_.front().first == QLatin1String("..");
    bool hasUp = false;
    for (const auto& f : files_)
        hasUp = hasUp || f.first == QLatin1String("..");
    if (lastDrive && diskIndex_ + 1 != drives_.size())
        return;
    if (firstDrive && diskIndex_ != 0)
        return;
    if (allFiles && (filter_ == 0 || filter_ == 1))
        return;
    if (records && !(filter_ == 0 || filter_ == 1))
        return;
    if (notInSub && hasUpFirst)
        return;
    if (atRoot && hasUp)
        return;
    PostStep(2);
}

// ---- status polling ---------------------------------------------------------------------

void TRSSPageModel::UpdateStatusTimers() {
    if (modeSheet_) {
        statusTimer_.start();
        asskTimer_.stop();
    } else {
        statusTimer_.stop();
        asskTimer_.start();
    }
}

void TRSSPageModel::StatusTick(bool assk) {
    if (down_ || mode_->UUTVRunning())
        return;
    asskTick_ = assk;
    if (assk && asskFirst_) {
        asskFirst_ = false;
        asskTimer_.setInterval(core::IsCmdLineParam("asskShortStatTime") ? 5 * statusTimer_.interval() : 60000);
    }
    if ((!modeSheet_ && !assk) || SyncStartRunning())
        return;
    if (AskRSSConnectorStatus(rss_, cStatus, true) != rsOk)
        return;
    if (!drives_.isEmpty())
        AskTime();
    else
        Refresh();
}

void TRSSPageModel::AskTime() {
    const TRSSStatus s = AskRSSTime(rss_, Bind(&TRSSPageModel::CbTime));
    if (s != rsOk) {
        dateTime_ = ConnectorStatusStr(rss_, s);
        Changed();
        return;
    }
    statusTimer_.stop();
    asskTimer_.stop();
    status_ = PgText(tpGetTime);
    Changed();
}

void TRSSPageModel::CbTime(int, int, const TRSSAnswer& ans) {
    if (ans.FAnsCode != 0) {
        if (asskTick_) {
            ShowRouterError(ans.FAnsCode);
            UpdateStatusTimers();
        }
        return;
    }
    std::array<uint16_t, 8> clock{};
    double voltage = -1, time = 0;  // the label is shown only when both readers succeed
    if (GetRSSTime(rss_, clock) != rsOk || GetRSSLastStatus(rss_, voltage, time) != rsOk)
        return;
    // The clock itself (a short answer carries no voltage, and no time beside it either).
    records::TDateTime t = 0;
    try {
        t = records::EncodeDateTime(records::ExpandYear(clock[0]), clock[1], clock[2], clock[3], clock[4], clock[5], 0);
    } catch (const records::EConvertError&) {
        return;
    }
    const int word = ans.FAnsLen >= 16 ? int(ans.Word(14)) : -1;
    rssTime_ = t;
    dateTime_ = TimeLabelText(t, word, NowDateTime());
    status_ = PgText(tpSuccess);
    Changed();
    if (rss_ == kBPTVNumber || asskTick_)
        UpdateStatusTimers();
    else
        PostStep(11);
}

void TRSSPageModel::TransportTick() {
    if (down_)
        return;
    led_ = LedColourOf(AskRSSConnectorStatus(rss_, cStatus, true));
    Changed();
}

bool TRSSPageModel::SetModeSheet(bool mode) {
    if (mode == modeSheet_)
        return true;
    if (drives_.isEmpty())
        return false;
    modeSheet_ = mode;
    if (mode) {
        mode_->EnterSheet();
        asskTimer_.stop();
        PostStep(15);
    } else {
        statusTimer_.stop();
        // An application ran or was started: it may have written files since the listing.
        if (mode_->RunWasDown() && idle_ && rss_ != kBPTVNumber) {
            if (WaitConnector_msg(rss_, cDirFirst, this, WM_PAGE_STEP, 2, 0, false) != rsBusy)
                PostStep(2);
        } else {
            asskTimer_.start();
        }
    }
    if (hooks_.onModeChange)
        hooks_.onModeChange(mode);
    Changed();
    return true;
}

void TRSSPageModel::Show() {
    UpdateStatusTimers();
    if (hooks_.onIdleChange)
        hooks_.onIdleChange(idle_);
    if (hooks_.onModeChange)
        hooks_.onModeChange(statusTimer_.isActive());
}

void TRSSPageModel::Hide() {
    statusTimer_.stop();
    asskTimer_.stop();
}

// ---- cancel, reset, camera, link reports ------------------------------------------------

void TRSSPageModel::Cancel() {
    Trace(QStringLiteral("RSS %1: cancel").arg(rss_));
    const int r = TerminateRSSConnector(rss_, false);
    Trace(QStringLiteral("RSS %1: cancelled (%2)").arg(rss_).arg(r));
    if (r != 0) {
        LogEvent(ConnectorStatusStr(rss_, r));
        SetIdle(true);
    }
}

void TRSSPageModel::ResetRSS() {
    const TRSSStatus s = AskRSSReset(rss_, Bind(&TRSSPageModel::CbReset));
    if (s != rsOk)
        return Refused(s);
    Busy(PgText(tpReset));
}

void TRSSPageModel::CbReset(int, int, const TRSSAnswer& ans) { ResetAnswered(ans); }

void TRSSPageModel::ResetAnswered(const TRSSAnswer& ans) {
    if (down_)
        return;
    if (ans.FAnsCode == -9) {
        // The recorder restarts and answers nothing: the first contact follows, still busy.
        PostStep(14);
        return;
    }
    if (ans.FAnsCode < 0)
        ShowRouterError(ans.FAnsCode);
    else if (ans.FAnsCode > 0)
        ShowRSSError(ans.FAnsCode);
    else
        ShowConnectorResult(GetRSSReset(rss_));
    SetIdle(true);
}

void TRSSPageModel::SwitchCam(bool on) {
    const TRSSStatus s = AskRSSSwitchCam(rss_, on, Bind(&TRSSPageModel::CbSwitchCam));
    Trace(QStringLiteral("RSS %1: camera %2, %3").arg(rss_).arg(on ? 1 : 0).arg(int(s)));
    if (s != rsOk)
        return Refused(s);
    Busy(PgText(on ? tpCameraOn : tpCameraOff));
}

void TRSSPageModel::CbSwitchCam(int, int, const TRSSAnswer& ans) {
    if (ans.FAnsCode < 0)
        ShowRouterError(ans.FAnsCode);
    else if (ans.FAnsCode > 0)
        ShowRSSError(ans.FAnsCode);
    else
        ShowConnectorResult(GetRSSSwitchCam(rss_));
    SetIdle(true);
    Trace(QStringLiteral("RSS %1: camera answer %2").arg(rss_).arg(status_));
}

void TRSSPageModel::ReportConnectionState(bool lost, const QString& text) {
    // Part of the group layer: without a group for the recorder nothing is reported. The
    // settings keep the groups off, so no recorder has one.
    const app::TGlbDlg* glb = app::GlbDlg();
    QString group, kind;
    if (!glb || !glb->UseRSSGrpFlag() || !glb->FindStationGroupByNumber(rss_, group, nullptr, kind))
        return;
    Trace(QStringLiteral("RSS %1: link %2: %3").arg(rss_).arg(lost ? "lost" : "restored", text));
    if (lost && linkOK_) {
        linkOK_ = false;
        linkLost_ = true;
    } else if (!lost && linkLost_) {
        linkOK_ = true;
        linkLost_ = false;
    }
}

void TRSSPageModel::ReportConnectionRestored() {
    if (!linkLost_)
        return;
    ReportConnectionState(false, QString::fromStdString(
                                     core::Format(PageTexts().Utf8(tpConnOK), RecorderText(rss_).toStdString().c_str())));
}

}  // namespace pages
