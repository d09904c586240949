#pragma once
// The direct reception's link over the recorder command layer: system parameters (0x46), the
// direct-data request (0x4D) and the route check, with delayed steps on the Qt event loop.

#include "reception/dir_recv_model.h"

#include <QObject>

namespace reception {

class TCommandLayerLink : public IDirRecvLink {
public:
    explicit TCommandLayerLink(QObject* context) : context_(context) {}
    int AskSysParams(int rss, Outcome cb) override;
    bool GetSysParams(int rss, uint8_t* buf42) override;
    int AskDirectData(int rss, const TDirRequest& r, Outcome cb) override;
    int RouteStatus(int rss) override;
    void Post(int delayMs, std::function<void()> fn) override;
    QString StatusText(int rss, int code) override;
    QString RefusalText(int rss, int result) override;

private:
    QObject* context_;
};

}  // namespace reception
