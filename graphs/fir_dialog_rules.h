#pragma once
// The FIR filter dialog without its window: the band list, the checks of the cut
// frequencies and the gain when a field is left, "Add" and "Remove", the window choice
// and the length check on OK, over a working copy of one stored filter.

#include <QString>
#include <QStringList>

#include <cstdint>

#include "core/num_filters.h"
#include "settings/settings_window.h"

namespace graphs {

class TFilterDlgModel {
public:
    TFilterDlgModel(const app::TFilterParams& params, uint16_t allowedWindows);

    QStringList Items() const;
    int Count() const { return count_; }
    int Selected() const { return selected_; }
    void Select(int index);
    bool AddEnabled() const { return count_ < app::kMaxFilterBands; }
    bool RemoveEnabled() const { return count_ > 1; }
    bool WindowShown() const { return allowed_ != 0; }
    uint16_t AllowedWindows() const { return allowed_; }

    // The texts the edits show for the selected band and the length.
    QString HighText() const;
    QString LowText() const;
    QString GainText() const;
    QString LengthText() const;

    // A field left (or OK): the text is stored in the selected band when it is a number
    // that passes its check; otherwise nothing changes and the edit returns to the stored
    // text. Upper cut: 0 <= h / rate <= 0.5 and h above the band's lower cut; lower cut:
    // 0 <= l / rate <= 0.5 and below the upper cut; gain: >= 0.
    bool CommitHigh(const QString& text);
    bool CommitLow(const QString& text);
    bool CommitGain(const QString& text);

    void Add();
    // Drops the selected band (the bands behind it move up) and selects the first entry.
    void Remove();
    void SetWindow(uint8_t code, const app::TWindowParams& params);

    // OK: the length text as an integer 8..1024; false with the message otherwise.
    bool Accept(const QString& lengthText, QString& error);
    const app::TFilterParams& Working() const { return work_; }
    const app::TFilterParams& Backup() const { return backup_; }

private:
    app::TFilterBand& Band() { return work_.Bands[static_cast<size_t>(selected_)]; }
    const app::TFilterBand& Band() const { return work_.Bands[static_cast<size_t>(selected_)]; }
    bool InBand(double f) const;

    app::TFilterParams work_, backup_;
    uint16_t allowed_;
    int count_ = 1;
    int selected_ = 0;
};

// A stored filter as the design's parameter block.
core::TFIRParams ToFIRParams(const app::TFilterParams& f);

}  // namespace graphs
