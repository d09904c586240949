#pragma once
// A recorder page for the main window's tests: it keeps what the main window did to it and
// what its registry entry showed it, lists its recorder's files through the real command
// layer when asked, and can be made busy and idle by the test.

#include "app/page_interfaces.h"
#include "network/recorder_binding.h"
#include "link/transfer/rss_queries.h"
#include "settings/names_recorder.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QWidget>

#include <map>
#include <string>
#include <vector>

namespace testsupport {

// What happened to the pages, in order ("cancel 21", "clear 21", "deleted 21", ...).
inline std::vector<std::string>& PageLog() {
    static std::vector<std::string> log;
    return log;
}
inline QElapsedTimer& PageClock() {
    static QElapsedTimer t = [] {
        QElapsedTimer e;
        e.start();
        return e;
    }();
    return t;
}

class TPageDouble : public QWidget, public app::IRSSTabPage {
public:
    struct Copy {
        QString folder;
        int drive;
        QString name, dir;
    };

    explicit TPageDouble(QWidget* parent) : QWidget(parent), madeAt(PageClock().elapsed()) {
        All().push_back(this);
        network::TBindingHooks h;
        h.link = [this](const network::TRecorderLink& l) {
            if (l.kind != network::TLinkKind::Tcp)
                return;  // only a TCP link has lights
            cmdLed = l.command;
            cmdHint = network::CommandHint(l);
            dataLed = l.data;
            dataHint = network::DataHint(l);
        };
        h.highlight = [this](bool on) { highlight = on; };
        h.cancel = [this] { CancelClick(); };
        binding_.SetHooks(h);
    }
    ~TPageDouble() override {
        PageLog().push_back("deleted " + std::to_string(rss_) + (callbacksSet_ ? " with callbacks" : ""));
        std::erase(All(), this);
    }
    static std::vector<TPageDouble*>& All() {
        static std::vector<TPageDouble*> all;
        return all;
    }

    QWidget* Widget() override { return this; }
    void AttachRegistry(network::TRecorderRegistry* registry) override { binding_.Attach(registry, this); }
    int RSSNum() const override { return rss_; }
    void SetRSSNum(int n) override {
        rss_ = n;
        setWindowTitle(app::DeviceNumberToStr(n));
        binding_.Bind(n);
    }
    QString Caption() const override { return app::DeviceNumberToStr(rss_); }
    bool IsIdle() const override { return idle_; }
    bool HasSystemCfg() const override { return files_.count("SYSTEM.cfg") > 0; }
    QStringList Drives() const override { return drives; }
    bool HasFiles() const override { return !files_.empty(); }
    int TimeFreqInt() const override { return interval_; }
    void SetTimeFreqInt(int i) override { interval_ = i; }
    QDateTime RSSTime() const override { return QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5)); }
    void InitConnection(bool byProgram) override {
        ++initCalls;
        initByProgram = byProgram;
    }
    void DetectRSSNumber() override { ++detectCalls; }
    bool HasCancelHandler() const override { return !idle_; }
    void CancelClick() override {
        PageLog().push_back("cancel " + std::to_string(rss_));
        ++cancels;
        SetIdle(true);
    }
    QString CurrentDrive() const override { return QStringLiteral("RAM"); }
    QString CurrentDir() const override { return dir_; }
    bool ChangeDir(int drive, const QString& dir) override {
        ++dirChanges;
        if (drive == 0 && dir == dir_)
            return true;
        dir_ = dir;  // the change is done by the next try
        return false;
    }
    bool FindFileItem(const QString& name, int64_t* size) const override {
        auto it = files_.find(name.toStdString());
        if (it == files_.end())
            return false;
        if (size)
            *size = it->second;
        return true;
    }
    bool AddFileItem(const QString& name, int64_t size) override {
        files_[name.toStdString()] = size;
        return true;
    }
    void CopyFileFromRSS(const QString& folder, int drive, const QString& name, const QString& dir) override {
        copies.push_back({folder, drive, name, dir});
        SetIdle(false);  // the copy runs until the test ends it
    }
    bool CopyFilesToRSS(const QStringList& paths) override {
        uploads.push_back(paths);
        SetIdle(false);  // the upload runs until the test ends it
        return true;
    }
    void SetCallbacks(const app::TRSSPageCallbacks& c) override {
        cb_ = c;
        callbacksSet_ = true;
    }
    void ClearCallbacks() override {
        PageLog().push_back("clear " + std::to_string(rss_));
        cb_ = {};
        callbacksSet_ = false;
    }

    void SetIdle(bool idle) {
        idle_ = idle;
        binding_.SetState(idle, idle ? QString() : QStringLiteral("test"));
        if (cb_.onIdleChange)
            cb_.onIdleChange(this, idle);
    }
    // Lists drive 0 through the command layer; busy until the listing ends.
    int StartListing() {
        QPointer<TPageDouble> self(this);
        const int rc = zlink::AskRSSDriveFiles(rss_, 0, true, [self](int, int, const zlink::TRSSAnswer& a) {
            if (!self)
                return;
            self->listCode = a.FAnsCode;
            self->listDone = true;
            self->SetIdle(true);
        });
        if (rc == 0)
            SetIdle(false);
        return rc;
    }

    qint64 madeAt;
    QStringList drives{QStringLiteral("RAM")};
    bool cmdLed = false, dataLed = false, highlight = false;
    QString cmdHint, dataHint;
    int initCalls = 0, detectCalls = 0, cancels = 0, dirChanges = 0;
    bool initByProgram = false;
    bool listDone = false;
    int listCode = 0;
    std::vector<Copy> copies;
    std::vector<QStringList> uploads;

private:
    network::TRecorderBinding binding_;
    int rss_ = -1;
    int interval_ = 0;
    bool idle_ = true;
    bool callbacksSet_ = false;
    QString dir_;
    std::map<std::string, int64_t> files_;
    app::TRSSPageCallbacks cb_;
};

}  // namespace testsupport
