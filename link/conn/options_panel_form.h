#pragma once
// The thin form over TRSSConnToolsState, placed borderless at the top of a transport page.

#include "link/conn/options_panel.h"

#include <QWidget>

class QCheckBox;
class QSpinBox;

namespace zlink {

class TRSSConnTools : public QWidget {
    Q_OBJECT
public:
    explicit TRSSConnTools(QWidget* parent = nullptr);

    // The form's controls shown from and taken into the state.
    void SetState(const TRSSConnToolsState& state);
    TRSSConnToolsState State() const;
    void SetTimeout(int value);

    QCheckBox* RSSOldVerFlag;
    QCheckBox* RSSUseExtConnFlag;
    QSpinBox* RSSTimeout;
    QCheckBox* RSSUseTimeoutFlag;

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    int oldVerTag_ = 0;
};

}  // namespace zlink
