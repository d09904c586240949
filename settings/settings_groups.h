#pragma once
// The group layer as the settings hold it: the "Use SSR groups" switch, the group pages of
// the settings dialog (name, the ten group parameters, the member rows), the HTTP message
// list and the two critical voltages. None of it is stored: the settings dialog hands a
// fresh copy each time it closes (and turns the switch off each time it loads), so the rest
// of the program sees what the dialog last showed. The queries here are what the settings'
// group accessors answer; they are plain functions of that copy.

#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace app {

// The ten parameters of a group in their record order (kind -1 ASSK / 0 LSS, time interval,
// critical count, pre-history, post-history, alarm, crash and IEC thresholds, IEC link-loss
// time, its use flag -1 / 0).
using TGroupParamArray = std::array<int32_t, 10>;
constexpr TGroupParamArray kDefaultGroupParams = {-1, 1, 1, 1, 1, 1, 1, 1, 1, 0};
enum TGroupParamIndex : int {
    gpKind = 0,
    gpTimeInterval,
    gpCriticalCount,
    gpPreHistory,
    gpPostHistory,
    gpAlarmThr,
    gpCrashThr,
    gpMK104Thr,
    gpMK104Time,
    gpMK104TimeUse,
};

// A member row's eleven fields: recorder text, key mark "*", K1..K3, P1..P3, point name,
// automatic time "1", colour as an integer text.
using TGroupMemberRow = std::array<QString, 11>;

struct TGroupPageState {
    QString name;
    TGroupParamArray params = kDefaultGroupParams;
    std::vector<TGroupMemberRow> rows;
    bool IsASSK() const { return params[gpKind] != 0; }
};

struct TGroupLayerState {
    bool use = false;
    std::vector<TGroupPageState> groups;  // in sheet order
    QStringList httpList;                 // entries "http://server/request"
    double asskMinVoltage = 0.0;
    double lssMinVoltage = 0.0;
    int voltageNameSltr = 0;
};

// The group of a recorder: the first page in sheet order with a row captioned so, and that
// row. None while the layer is off or the recorder is in no group.
struct TGroupHit {
    const TGroupPageState* group = nullptr;
    const TGroupMemberRow* row = nullptr;
};
TGroupHit FindGroupOf(const TGroupLayerState& s, const QString& recorderText);

// The number at the start of a factor or threshold field: blanks removed, "," read as ".",
// ending at the first character that cannot continue it. None when there is no number.
std::optional<double> ParseGroupNumber(const QString& field);
// 1 when the text after a factor's number is the velocity unit (volt per metre per second),
// 2 for the acceleration unit, else 0; the unit texts of the current language.
int FactorUnitKind(const QString& field);

// The HTTP message of an event: the first entry of list that contains prefix, with place
// appended and, each behind its key when the entry has it, description after
// "Description=", value after "Value=" and the recorder text after "Name=" + prefix. The
// positions are those of the entry before any insertion. Every inserted value is
// percent-encoded as UTF-8 (the entry's own text is kept as it is), so a value can neither
// end the query early nor bring in another key. Empty when no entry contains the prefix.
QString MakeHTTPEventRequest(const QStringList& list, const QString& recorderText, const QString& prefix,
                             const QString& place, const QString& description, const QString& value);

}  // namespace app
