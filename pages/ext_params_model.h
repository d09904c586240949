#pragma once
// The parameter file editor without its window: the image with its file, cache and
// comparison image, the recorder's specifics and every editing rule of the five tabs. The
// dialog shows what this model holds and hands each operator action to it.

#include "pages/conf_file.h"

#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace pages {

// The four fields of the recorder page's information record the editor reads.
struct TRSSInfo {
    uint16_t SoftMajor = 0;
    uint8_t SoftMinor = 0;
    uint8_t Flags = 0;  // bit 0 "Зельво 5Р" amplifier, bit 2 first calibration group, bit 3 second
    uint16_t ChannelCount = 8;
};

// Amplifier codes by gain index, and the gains shown for them.
inline constexpr std::array<uint16_t, 4> kAmpCodes{1000, 1, 10, 100};
inline constexpr std::array<int, 4> kGainDB{60, 40, 20, 0};
inline constexpr std::array<int, 4> kGainDB5R{36, 24, 12, 0};
inline constexpr std::array<double, 4> kOldSoftFactor{0.1, 1, 10, 100};
// Sample-rate codes of the full list and of software before 5.10.
inline constexpr std::array<uint16_t, 10> kRateCodes{25, 31, 50, 62, 100, 125, 200, 250, 500, 1000};
inline constexpr std::array<uint16_t, 6> kOldRateCodes{31, 62, 125, 250, 500, 1000};
// Autostart codes in list order.
inline constexpr std::array<uint16_t, 6> kAutostartCodes{0, 1, 2, 3, 11, 9};

// "###0.0#" and "##0.00" of the dialog's number texts.
QString FormatFloat1To2(double v);
QString FormatFixed2(double v);

// Date and time editors: three two-digit numbers at characters 1-2, 4-5 and 7-8.
QString FormatDateText(uint16_t day, uint16_t month, uint16_t year);
QString FormatTimeText(uint16_t hour, uint16_t minute, uint16_t second);
// The three numbers of an editor's text; a part that is no number gives nothing.
std::array<std::optional<int>, 3> ParseTriple(const QString& text);

// Where the operator's "Save" leads.
enum class TSaveAction { WriteFile, AskFileName };
// What closing without "Save" does.
enum class TCloseAction { Close, AskToSave };

class TExtParamsModel {
public:
    TExtParamsModel();

    // ---- image, files and the frame ----
    const TRSSConfImage& Image() const { return image_; }
    TRSSConfImage& MutableImage() { return image_; }
    const QString& FileName() const { return fileName_; }
    void SetFileName(const QString& name) { fileName_ = name; }
    // The caption "Config file: %s".
    QString Caption() const;

    // Reads a file as "From file" does: from the cache when the name is there, else from
    // disk (and into the cache); strict. On success the bytes become the comparison image
    // and the image is shown. Throws the reader's or the file's error with the image as it
    // was.
    void LoadFile(const QString& name);
    // All records at their defaults, one entry per list, shown.
    void SetDefaults();
    // "Save": a ".tmp" copy (letter case ignored) is written in place, anything else asks
    // for a name first.
    TSaveAction SaveAction() const;
    // Writes the image to the file (through a temporary file renamed over it), keeps the
    // written bytes in the cache and marks the editor as having saved. Throws EWriteError.
    void WriteFile(const QString& name);
    bool Saving() const { return saving_; }
    // Closing without "Save": asks only when a file was opened and the image written now
    // differs from it.
    TCloseAction CloseAction() const;
    bool HasComparison() const { return compare_.has_value(); }

    // ---- the recorder ----
    // Applied after the file has been loaded; recorder a valid number.
    void ApplyRecorder(int recorder, const TRSSInfo& info);
    int Recorder() const { return recorder_; }
    bool HasRecorder() const { return info_.has_value(); }
    QString ClockCaption() const;

    // Every control takes its field and the rules that follow a show run.
    void Show();

    // ---- "System" tab ----
    int ChannelMax() const { return channelMax_; }
    bool ChannelVisible(int ch) const { return ch >= 1 && ch <= channelMax_; }  // 1..8
    bool ChannelChecked(int ch) const { return checked_[size_t(ch - 1)]; }
    // The channel count spin (1..maximum).
    void SetChannelCount(int count);
    // A channel box clicked into the given state.
    void ClickChannel(int ch, bool checked);
    // The amplifier channel list: entry 0 all used channels, then one per channel.
    QStringList AmpChannelList() const;
    int AmpChannelIndex() const { return ampChannelIndex_; }
    void SelectAmpChannel(int index);
    QString AmpChannelHint() const;
    QStringList GainList() const;
    int GainIndex() const { return gainIndex_; }
    void PickGain(int index);
    QString OldSoftFactorText() const;
    bool Zelvo5R() const { return zelvo5R_; }
    bool Zelvo5REnabled() const { return !HasRecorder(); }
    void SetZelvo5R(bool on) { zelvo5R_ = on; }
    // Sample rates.
    QStringList RateList() const;
    int RateIndex() const { return rateIndex_; }
    void SelectRate(int index);
    QString BandText() const;
    // Region identifier: while typing, and the text shown on leaving the field.
    void TypeRegion(const QString& text);
    QString RegionText() const;
    // Autostart list position of the stored code (else the first) and its choice.
    QStringList AutostartList() const;
    int AutostartIndex() const;
    void SelectAutostart(int index);
    // A list index as shown: beyond the list's end, the last entry.
    static int ShownIndex(int stored, int listSize);
    bool Data16ShiftVisible() const { return image_.System.Make16Bit == 1; }
    // Calibration and time correction dates and times.
    QString CalibrationDateText() const;
    QString CalibrationTimeText() const;
    QString CorrectionDateText() const;
    QString CorrectionTimeText() const;
    void LeaveCalibrationDate(const QString& text);
    void LeaveCalibrationTime(const QString& text);
    void LeaveCorrectionDate(const QString& text);
    void LeaveCorrectionTime(const QString& text);
    // Calibration groups: group 1 or 2.
    int CalibrPolarity(int group) const;
    int CalibrType(int group) const;
    int CalibrSensor(int group) const;
    void SetCalibrPolarity(int group, int index);
    void SetCalibrType(int group, int index);
    void PickCalibrSensor(int group, int sensor);
    bool CalibrGroupVisible(int group) const { return group == 1 ? calibrVisible_[0] : calibrVisible_[1]; }
    QString CalibrGroupCaption(int group) const { return group == 1 ? calibrCaption_[0] : calibrCaption_[1]; }

    // ---- "Detection (common)" ----
    void SetDetectChannel(int oneBased);
    bool EventThresholdVisible() const { return image_.Detect.SendEvent || image_.Detect.Background; }

    // ---- "Detection (Time-Freq)" ----
    int IntervalIndex() const { return intervalIndex_; }
    // A row clicked: that interval (the last one when below it), rules run once.
    void SelectInterval(int row);
    // The signal length list for the current rate: 2^k / F seconds, k = 4..10.
    QStringList LengthList() const;
    int LengthIndex() const;
    void SelectLength(int index);
    QString SamplesText() const;
    void SetIntervalStart(int line);
    void SetIntervalEnd(int line);
    void SetIntervalThreshold(int threshold);
    // k x F / N of a line of the selected interval, "##0.00 Hz".
    QString LineFrequencyText(int line) const;
    // The grid: "#", length, start, end, threshold.
    QStringList IntervalRow(int row) const;
    bool CanAddInterval() const { return image_.TimeFreq.size() < size_t(kMaxTimeFreq); }
    bool CanDeleteInterval() const { return image_.TimeFreq.size() > 1; }
    void AddInterval();
    void DeleteInterval();

    // ---- "Calendar" ----
    QStringList ModeList() const;
    QStringList AlarmList() const;
    int AlarmIndex() const { return alarmIndex_; }
    void SelectAlarm(int index);
    void PickMode(int mode);
    bool CanAddAlarm() const { return image_.Alarms.size() < size_t(kMaxAlarms); }
    bool CanDeleteAlarm() const { return image_.Alarms.size() > 1; }
    void AddAlarm();
    void DeleteAlarm();
    // The editors' texts as the model holds them, and their leave handlers.
    const QString& StartDateText() const { return startDate_; }
    const QString& StartTimeText() const { return startTime_; }
    const QString& WorkDateText() const { return workDate_; }
    const QString& WorkTimeText() const { return workTime_; }
    const QString& IntervalText() const { return interval_; }
    void LeaveStartDate(const QString& text);
    void LeaveStartTime(const QString& text);
    void LeaveWorkDate(const QString& text);
    void LeaveWorkTime(const QString& text);
    void LeaveInterval(const QString& text);
    void SetWorkCount(int count);
    // Whether the work time editor takes an end time (modes 1, 2, 4) or a duration.
    bool WorkTimeIsEndTime() const;
    QString WorkTimeLabel() const;
    bool WorkTimeVisible() const { return Mode() != 2; }
    bool WorkDateVisible() const { return Mode() == 1 || Mode() == 4; }
    bool CountAndIntervalVisible() const { return Mode() == 0; }

    // ---- "Link" ----
    void SetLinkMode(int mode);
    bool GPRSFieldsVisible() const { return image_.Link.Mode == 1; }
    bool ServerFieldsVisible() const { return image_.Link.Mode == 1 || image_.Link.Mode == 2; }
    bool BackgroundVisible() const { return image_.Link.Mode != 1; }
    bool GatewayVisible() const { return image_.Link.Mode == 2 && !Dhcp(); }
    enum class TLinkText { User, Password, APN, Server1, Server2, Server3, Gateway };
    void SetLinkText(TLinkText field, const QString& text);
    void SetBackground(bool on) { image_.Link.Background = on ? 1 : 0; }
    QString RSSAddress() const { return ConfText(image_.System.IPAddr); }
    bool Dhcp() const { return dhcp_; }
    bool AddressEditable() const { return !dhcp_; }
    void SetRSSAddress(const QString& text);
    void SetDhcp(bool checked);

private:
    void ChannelRule();
    void RebuildMask();
    void ShowGain();
    void RateRule();
    void StartRule(int line);
    void EndRule(int line);
    TRSSConfTimeFreq& Interval() { return image_.TimeFreq[size_t(intervalIndex_)]; }
    const TRSSConfTimeFreq& Interval() const { return image_.TimeFreq[size_t(intervalIndex_)]; }
    TRSSConfAlarm& Alarm() { return image_.Alarms[size_t(alarmIndex_)]; }
    int Mode() const { return image_.Alarms[size_t(alarmIndex_)].Mode; }
    void ShowAlarm();
    void ModeRule(int mode, int previous);
    void ReadWorkTime();
    void ReadInterval();
    void ReadWorkDate();
    void DeriveSensor(int group);
    void SetCalibrBit(int bit, int value);
    double SampleRate() const;
    std::vector<uint16_t> RateCodes() const;

    TRSSConfImage image_;
    QString fileName_;
    int recorder_ = -1;
    std::optional<TRSSInfo> info_;
    std::map<QString, QByteArray> cache_;
    std::optional<QByteArray> compare_;
    bool saving_ = false;

    int channelMax_ = 8;
    std::array<bool, 8> checked_{};
    std::vector<int> ampChannels_;  // channel numbers of the list's entries after entry 0
    int ampChannelIndex_ = 0;
    int gainIndex_ = 0;
    bool zelvo5R_ = false;
    bool oldRates_ = false;
    bool noForcedT1T2_ = false;
    int rateIndex_ = 0;
    std::array<bool, 2> calibrVisible_{true, true};
    std::array<QString, 2> calibrCaption_{QStringLiteral("1-4"), QStringLiteral("5-8")};
    int intervalIndex_ = 0;
    int alarmIndex_ = 0;
    QString startDate_, startTime_, workDate_, workTime_, interval_;
    bool dhcp_ = false;
};

}  // namespace pages
