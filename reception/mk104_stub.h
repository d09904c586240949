#pragma once
// The entry points of an IEC 60870-5-104 output. No output window, link layer or sender is
// built, so every entry point returns at once; the encoders of what such an output would
// send (time tags and the two ASDU types) are here so that one can be added behind them.

#include <array>
#include <cstdint>
#include <vector>

class QWidget;

namespace reception {

QWidget* GetMK104Form();  // always none
void FreeMK104Form();
bool ShowMK104Form(int show);  // visible: always false
void SetRSSReady(int rss, int point, bool ready, double time, bool all);
void SetRSSValues(int rss, int point, int channels, const float* values, const uint8_t* flags, int slot,
                  const double* times, bool last);

// CP56Time2a of a moment (day count): ms within the minute, minutes, hours, day of month
// with the weekday (1 Sunday .. 7 Saturday) in bits 5..7, month, year modulo 100.
std::array<uint8_t, 7> CP56Time2a(double moment);

struct TSinglePoint {
    uint32_t address = 0;  // 100 + point number
    bool value = false;
    double time = 0;
};
struct TMeasured {
    uint32_t address = 0;  // 1000 + 3 x point number + channel
    float value = 0;
    uint8_t quality = 0;
    double time = 0;
};
// Type 30 (M_SP_TB_1), at most 4 objects; type 36 (M_ME_TF_1), at most 12. Common address 1,
// originator 0; objects beyond the limit are left out.
std::vector<uint8_t> EncodeSinglePoints(const std::vector<TSinglePoint>& objs, uint8_t cause = 3);
std::vector<uint8_t> EncodeMeasured(const std::vector<TMeasured>& objs, uint8_t cause = 3);

}  // namespace reception
