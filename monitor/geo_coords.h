#pragma once
// The recorders' coordinates and checkups: the coordinate text (degrees "." minutes "'"
// seconds), the table the coordinates window shows and the registry keeps, GPS fixes
// accepted into it, the station markers the maps draw and the periodic checkup reminders.
// Headless; the window (geo_form.h) edits the table through it.

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <vector>

namespace platform {
class RegistryKey;
}

namespace monitor {

// The value in degrees of a coordinate text; a part that is empty or not a number counts 0.
// A text with a leading "-" is negative as a whole, minutes and seconds included.
double ParseCoordinate(const QString& text);
// "%3d.%2.2d'%5.3f" of an angle in degrees, the degrees carrying the sign.
QString FormatCoordinate(double degrees);

enum TGeoColumn : int {
    gcRecorder = 0,
    gcLatitude,
    gcLongitude,
    gcAltitude,
    gcCoordTime,
    gcSource,
    gcSpare,
    gcPoint,
    gcCheckupDate,
    gcCheckupPeriod,
    gcColumnCount
};
using TGeoRow = std::array<QString, gcColumnCount>;

// One station marker of the maps.
struct TRSSMapLabel {
    int32_t recorder = 0;
    double longitude = 0, latitude = 0, altitude = 0;
    int32_t x = 0, y = 0;
    int32_t count = 1;
    int drawnBy = -1;  // index of the marker that draws this one; its own index when built
    std::array<char, 4> point{};
    QDateTime checkupDate;
    int32_t checkupPeriod = 0;
};

// The checkup state of one row, from its date and period and the present moment.
struct TCheckup {
    enum Kind { Incorrect, Expired, Soon, Fine } kind = Incorrect;
    int daysLeft = 0;  // for Soon
    QString State() const;  // "E?", "E-", "E!", "E+"
};
TCheckup EvaluateCheckup(const QString& lastDate, const QString& period, const QDateTime& now);
// The date format of the checkup and coordinate time columns; both also accept the ISO form.
QDateTime ParseGeoDate(const QString& text);
QString FormatGeoTime(const QDateTime& t);

class TGeoTable {
public:
    // What the checkup and the fixes reach. Every member may be empty.
    struct TEnv {
        std::function<QDateTime()> Now;
        std::function<int(const QString& text)> AddSuperAlarm;  // the tag, -1 when none
        std::function<void(int tag)> RemoveSuperAlarm;
        std::function<void(const QString& station, const QString& event)> AddAlarm;
        std::function<void(const QString& recorder, const QString& state)> SetState;
        std::function<void()> RefreshMaps;
    };

    explicit TGeoTable(TEnv env = {}) : env_(std::move(env)) {}

    // One row per recorder text, filled from the registry's "CoordList_" values; the points
    // (by row, may be shorter) go to the point column of the main table.
    void Fill(const QStringList& recorders, const QStringList& points, const platform::RegistryKey* reg,
              bool temporary);
    void Save(platform::RegistryKey& reg) const;

    std::vector<TGeoRow>& Rows(bool temporary = false) { return temporary ? tmp_ : rows_; }
    const std::vector<TGeoRow>& Rows(bool temporary = false) const { return temporary ? tmp_ : rows_; }
    bool AcceptAuto = false;

    // An operator's edit of an editable cell (latitude, longitude, altitude, point).
    bool Edit(bool temporary, size_t row, int column, const QString& text);

    // A GPS fix (radians, metres); only when accepting automatically and the recorder has a row.
    bool AcceptAutoCoordinates(const QString& recorder, double latRad, double lonRad, double altitude);
    // Latitude and longitude in radians and the altitude of the recorder's main-table row;
    // zeros when it has none.
    std::array<double, 3> StationCoordinates(const QString& recorder) const;

    std::vector<TRSSMapLabel> BuildMapLabels(bool temporary = false) const;

    // One checkup pass over the main table. Each recorder keeps at most one indicator line:
    // a new reminder replaces the one before, and a fine checkup removes it.
    void CheckupTick();
    const std::map<QString, int>& CheckupTags() const { return tags_; }

private:
    QDateTime Now() const;
    TGeoRow* FindRow(const QString& recorder);
    TEnv env_;
    std::vector<TGeoRow> rows_, tmp_;
    std::map<QString, int> tags_;
};

// "CoordList_" values: columns 1..9 joined by "#", a field with blanks, "#" or quotes in
// double quotes (quotes doubled).
QString JoinGeoFields(const TGeoRow& row);
void SplitGeoFields(const QString& text, TGeoRow& row);

}  // namespace monitor
