#pragma once
// Recorder groups: the ten parameters of a group, its member rows as the registry section
// "Groups" keeps them, and the lookup of a recorder's group. The group layer acts only while
// the settings' "Use SSR groups" is on; nothing here checks that, its callers do.

#include <QString>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace monitor {

// Kind and flag fields hold -1 for true and 0 for false, as the stored records do.
struct TRSSGroupParams {
    int32_t ASSK = -1;
    int32_t LSSTimeInterval = 1;
    int32_t ASSKCriticalCount = 1;
    int32_t ASSKPreHistory = 1;
    int32_t ASSKPostHistory = 1;
    int32_t ASSKAlarmThr = 1;
    int32_t ASSKCrashThr = 1;
    int32_t ASSKMK104Thr = 1;
    int32_t ASSKMK104Time = 1;
    int32_t ASSKMK104TimeUse = 0;
};

// The range of each integer parameter; stored values outside it are clamped.
struct TGroupParamRange {
    const char* value;  // registry value name (the group number follows it)
    int32_t TRSSGroupParams::*field;
    int32_t lo, hi;
};
extern const std::array<TGroupParamRange, 8> kGroupParamRanges;

// One member row: 0 recorder text, 1 key mark "*", 2..4 factors K1..K3, 5..7 thresholds
// P1..P3, 8 point name, 9 automatic time setting ("1" on), 10 colour as an integer text.
constexpr int kGroupRowFields = 11;
enum TGroupField : int {
    gfRecorder = 0,
    gfKey = 1,
    gfK1 = 2,
    gfP1 = 5,
    gfPoint = 8,
    gfATS = 9,
    gfColor = 10,
};
using TGroupRow = std::array<QString, kGroupRowFields>;

// The rows of a "GroupList" value: rows separated by "#", fields by ";". A field may be
// enclosed in double quotes (a doubled quote inside is one quote); only the two separators
// outside quotes split, so a point name with a blank stays one field. Rows that give no
// field add nothing; missing trailing fields are empty, the colour "0x00000000".
std::vector<TGroupRow> ParseGroupList(const QString& text);
// The row's colour; 0 when field 10 is not an integer.
uint32_t GroupRowColor(const TGroupRow& row);

// The number at the start of a factor or threshold field: blanks removed, "," read as ".",
// ending at the first character that cannot continue it. None when there is no number.
std::optional<double> ParseGroupNumber(const QString& field);
// 1 when the text after a factor's number is the velocity unit (volt per metre per second),
// 2 for the acceleration unit, else 0; the unit texts of the current language.
int FactorUnitKind(const QString& field);

struct TRSSGroup {
    QString name;
    int index = 0;  // N of the registry values
    TRSSGroupParams params;
    std::vector<TGroupRow> rows;

    bool IsASSK() const { return params.ASSK != 0; }
    // "ASSK" / "АССК" or "LSS" / "ЛСС" in the current language.
    QString KindText() const;
    // The first row captioned with the recorder text, none when the recorder is not a member.
    const TGroupRow* Member(const QString& recorderText) const;
};

// Reads group N of the section "Groups" of the program key; absent values give the defaults
// and integers are clamped to their ranges.
TRSSGroup LoadGroup(int index, const QString& name);

// The group pages in sheet order. The first group whose member list names the recorder
// decides; none when the recorder is in no group.
class TRSSGroupSet {
public:
    void Add(TRSSGroup group) { groups_.push_back(std::move(group)); }
    void Clear() { groups_.clear(); }
    const std::vector<TRSSGroup>& Groups() const { return groups_; }
    const TRSSGroup* FindByRecorderText(const QString& recorderText) const;
    const TRSSGroup* FindByNumber(int rss) const;

private:
    std::vector<TRSSGroup> groups_;
};

}  // namespace monitor
