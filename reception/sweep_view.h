#pragma once
// The sweep display: every channel of every recorder as a one-minute trace, painted from
// the core's sweep rows at the window's pace (never in the block path).

#include "reception/dir_reception.h"

#include <QWidget>

namespace reception {

class TSweepView : public QWidget {
    Q_OBJECT
public:
    explicit TSweepView(TDirReception& core, QWidget* parent = nullptr);
    void SetZoom(double z) { zoom_ = z; }
    double Zoom() const { return zoom_; }

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    TDirReception& core_;
    double zoom_ = 1;
};

}  // namespace reception
