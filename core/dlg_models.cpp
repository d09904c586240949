#include "core/dlg_models.h"

#include "core/progress_texts.h"

#include <algorithm>

namespace core {

TWaitUserSolutionModel::TWaitUserSolutionModel(const QString& text, int kind, uint32_t buttons, int countdown,
                                               uint16_t defaultResult, int intervalMs)
    : text_(text),
      kind_(kind),
      buttons_(buttons),
      countdown_(countdown),
      defaultResult_(defaultResult),
      intervalMs_(intervalMs),
      timerRuns_(intervalMs > 0 && countdown > 0) {}

QString TWaitUserSolutionModel::Caption() const {
    switch (kind_) {
        case 0: return DialogTexts().Text(dtWarning);
        case 1: return DialogTexts().Text(dtError);
        case 2: return DialogTexts().Text(dtInformation);
        case 3: return DialogTexts().Text(dtConfirmation);
        default: return QString();
    }
}

bool TWaitUserSolutionModel::SecondRowShown() const {
    return (buttons_ & (wbAbort | wbRetry | wbIgnore | wbAll)) != 0;
}

int TWaitUserSolutionModel::ClientHeight() const {
    return (SecondRowShown() ? kRow2Top : kRow1Top) + kButtonHeight + 4;
}

std::vector<TWaitUserSolutionModel::Button> TWaitUserSolutionModel::AllButtons() {
    const TTextTable& t = DialogTexts();
    return {
        {wbOK, mrOk, 1, t.Text(dtOK)},          {wbCancel, mrCancel, 1, t.Text(dtCancel)},
        {wbYes, mrYes, 1, t.Text(dtYes)},       {wbNo, mrNo, 1, t.Text(dtNo)},
        {wbHelp, mrNone, 1, t.Text(dtHelp)},    {wbAbort, mrAbort, 2, t.Text(dtFinish)},
        {wbRetry, mrRetry, 2, t.Text(dtRetry)}, {wbIgnore, mrIgnore, 2, t.Text(dtIgnore)},
        {wbAll, mrAll, 2, t.Text(dtAll)},
    };
}

TWaitUserSolutionModel::TickResult TWaitUserSolutionModel::Tick(bool paused) {
    TickResult r{countdown_, mrNone};
    if (!paused)
        --countdown_;
    if (countdown_ <= 0 && defaultResult_ >= mrOk && defaultResult_ <= mrAll)
        r.press = defaultResult_;
    return r;
}

int InputQueryDialogWidth(int screenWidth, int labelLeft, int labelWidth) {
    return std::max(320, std::min(screenWidth, labelLeft + labelWidth + 121 + 16));
}

int InputQueryEditWidth(int valueTextWidth, int clientWidth, int editLeft) {
    return std::min(std::max(valueTextWidth + 16, 100), clientWidth - (editLeft + 16));
}

int QueryListInitialIndex(int count, int index) { return count > 0 ? std::clamp(index, 0, count - 1) : -1; }

}  // namespace core
