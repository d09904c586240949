#pragma once
// The sensor settings dialog without its window: the held types and scales of channels 1
// to 8, their registry values under "Data", the grid's texts and how they are read back,
// the processing label and the pictures under the type boxes.

#include <QString>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace pages {

// Modal results of the sensor dialog.
enum TSenResult : int { srOk = 1, srCancel = 2, srYes = 6, srNo = 7, srNoToAll = 9, srYesToAll = 10 };

// What a picture under a type box shows.
enum class TSenPicture { None, Displacement, Velocity, Acceleration };

class TQDBSenModel {
public:
    TQDBSenModel();

    // Held values.
    std::array<int32_t, 8> Types{};
    std::array<float, 8> Scales{};

    // The shared instance reads channels 1..8 from the registry, and writes the grid's rows
    // back when it ends.
    void LoadRegistry();
    void SaveRegistry() const;

    // The grid: one row per channel, scale and type texts.
    struct Row {
        QString Scale;
        QString Type;
    };
    std::vector<Row> Grid;
    void SetRowCount(int count);  // limited to 1..8
    // The grid from the held values (Cancel and No drop edits this way).
    void GridFromHeld();
    // Rows from a caller's values: scale "%4.4g" without leading blanks, type 1 or 2 or 0.
    void GridFromArgs(const int32_t* types, const float* scales);
    // Every row read back into the held values; on a bad cell nothing changes and the
    // message says why. A scale must be a finite number above 0.
    std::optional<QString> ReadBack();
    // Copies the selected cell into every row of its column (not the channel column).
    void CopyDown(int row, int column);

    static QString FormatScale(float scale);
    // A scale text as the held value: nothing when it is no finite number above 0.
    static std::optional<float> ParseScale(const QString& text);

    // Processing count of the record: label and pictures.
    int Processing = 0;
    QString ProcessingText() const;
    TSenPicture VelocityPicture() const;
    TSenPicture AccelerationPicture() const;
};

}  // namespace pages
