#pragma once
// The map tree: JPEG pictures named by their bounds ("north#west#south#east.jpg", each a
// coordinate text), the maps of smaller areas in the folder named like the file without its
// extension, and the geometry the map window draws with: child outlines, station marker
// pixels and the merging of markers that would overlap. Headless; map_form.h draws it.

#include "monitor/geo_coords.h"

#include "monitor/jpeg_image.h"
#include <QRect>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace monitor {

struct TMapBounds {
    double west = 0, north = 0, east = 0, south = 0;
};
// The bounds in a map file's name; none when it has fewer than four parts.
std::optional<TMapBounds> ParseMapName(const QString& fileName);

class TRSSMap {
public:
    // Loads the map and its tree of children. log receives one line per map left out.
    static std::unique_ptr<TRSSMap> Load(const QString& fileName, std::function<void(const QString&)> log = {});

    const QString& FileName() const { return file_; }
    const QString& ChildFolder() const { return childFolder_; }
    const TMapBounds& Bounds() const { return b_; }
    TRSSMap* Parent() const { return parent_; }
    const std::vector<std::unique_ptr<TRSSMap>>& Children() const { return children_; }
    // The picture, decoded on first use; a null image when it cannot be read (error set).
    const TJpegPicture& Picture();
    const QString& PictureError() const { return pictureError_; }
    QRect Drawn;  // where it was last drawn

    static constexpr int kMaxDepth = 12;
    static constexpr qint64 kMaxFileSize = 256LL * 1024 * 1024;

private:
    TRSSMap() = default;
    static std::unique_ptr<TRSSMap> LoadOne(const QString& fileName, TRSSMap* parent, int depth,
                                            std::vector<QString>& visited,
                                            const std::function<void(const QString&)>& log);
    QString file_, childFolder_;
    TMapBounds b_;
    TRSSMap* parent_ = nullptr;
    std::vector<std::unique_ptr<TRSSMap>> children_;
    TJpegPicture picture_;
    bool pictureTried_ = false;
    QString pictureError_;
};

// The outline of child inside parent drawn W x H pixels (may reach outside it).
QRect ChildRect(const TMapBounds& parent, const TMapBounds& child, int W, int H);
// A marker's pixel on a map drawn W x H pixels.
void PlaceMarker(TRSSMapLabel& label, const TMapBounds& map, int W, int H);
// In marker order, a counting marker takes every later counting one less than 5 pixels away
// in both x and y.
void MergeMarkers(std::vector<TRSSMapLabel>& labels);

}  // namespace monitor
