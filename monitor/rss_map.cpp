#include "monitor/rss_map.h"

#include "monitor/jpeg_image.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace monitor {

std::optional<TMapBounds> ParseMapName(const QString& fileName) {
    const QString base = QFileInfo(fileName).completeBaseName();
    const QStringList parts = base.split(QRegularExpression(QStringLiteral("[#\\s]+")), Qt::SkipEmptyParts);
    if (parts.size() < 4)
        return std::nullopt;
    TMapBounds b;
    b.north = ParseCoordinate(parts[0]);
    b.west = ParseCoordinate(parts[1]);
    b.south = ParseCoordinate(parts[2]);
    b.east = ParseCoordinate(parts[3]);
    return b;
}

std::unique_ptr<TRSSMap> TRSSMap::Load(const QString& fileName, std::function<void(const QString&)> log) {
    std::vector<QString> visited;
    return LoadOne(fileName, nullptr, 0, visited, log);
}

std::unique_ptr<TRSSMap> TRSSMap::LoadOne(const QString& fileName, TRSSMap* parent, int depth,
                                          std::vector<QString>& visited,
                                          const std::function<void(const QString&)>& log) {
    auto say = [&](const QString& s) {
        if (log)
            log(s);
    };
    const auto bounds = ParseMapName(fileName);
    if (!bounds) {
        say(QStringLiteral("map %1: the name does not give four bounds").arg(fileName));
        return nullptr;
    }
    // Only the header is decoded here: the pixels wait until the map is shown, but a file
    // that is no picture at all leaves the tree now.
    {
        QFile f(fileName);
        QString err;
        if (!f.open(QIODevice::ReadOnly))
            err = f.errorString();
        else if (f.size() > kMaxFileSize)
            err = QStringLiteral("file too large");
        else if (!ProbeJpeg(f.readAll(), nullptr, nullptr, &err) && err.isEmpty())
            err = QStringLiteral("not a JPEG picture");
        if (!err.isEmpty()) {
            say(QStringLiteral("map %1: %2").arg(fileName, err));
            return nullptr;
        }
    }
    std::unique_ptr<TRSSMap> m(new TRSSMap);
    m->file_ = fileName;
    m->b_ = *bounds;
    m->parent_ = parent;
    const QFileInfo fi(fileName);
    m->childFolder_ = fi.path() + '/' + fi.completeBaseName();
    const QFileInfo folder(m->childFolder_);
    if (!folder.isDir())
        return m;
    const QString canonical = folder.canonicalFilePath();
    if (depth >= kMaxDepth) {
        say(QStringLiteral("map %1: deeper than %2 levels, children left out").arg(fileName).arg(kMaxDepth));
        return m;
    }
    if (std::find(visited.begin(), visited.end(), canonical) != visited.end()) {
        say(QStringLiteral("map folder %1 already in the tree").arg(m->childFolder_));
        return m;
    }
    visited.push_back(canonical);
    const QStringList files =
        QDir(m->childFolder_).entryList({QStringLiteral("*.jpg")}, QDir::Files | QDir::Readable, QDir::Name);
    for (const QString& name : files)
        if (auto child = LoadOne(m->childFolder_ + '/' + name, m.get(), depth + 1, visited, log))
            m->children_.push_back(std::move(child));
    return m;
}

const TJpegPicture& TRSSMap::Picture() {
    if (!pictureTried_) {
        pictureTried_ = true;
        QFile f(file_);
        if (!f.open(QIODevice::ReadOnly))
            pictureError_ = f.errorString();
        else if (f.size() > kMaxFileSize)
            pictureError_ = QStringLiteral("file too large");
        else
            picture_ = DecodeJpeg(f.readAll(), &pictureError_);
    }
    return picture_;
}

namespace {
double Span(double a, double b) {
    const double s = b - a;
    return s == 0 ? 1.0 : s;
}
int Round(double v) { return static_cast<int>(std::lround(v)); }
}  // namespace

QRect ChildRect(const TMapBounds& p, const TMapBounds& c, int W, int H) {
    const double sx = Span(p.west, p.east), sy = Span(p.south, p.north);
    const int l = Round((c.west - p.west) / sx * W);
    const int t = Round((p.north - c.north) / sy * H);
    const int r = Round((c.east - p.west) / sx * W);
    const int b = Round((p.north - c.south) / sy * H);
    return QRect(QPoint(l, t), QPoint(r - 1, b - 1));
}

void PlaceMarker(TRSSMapLabel& l, const TMapBounds& m, int W, int H) {
    l.x = Round((l.longitude - m.west) / Span(m.west, m.east) * W);
    l.y = Round((m.north - l.latitude) / Span(m.south, m.north) * H);
}

void MergeMarkers(std::vector<TRSSMapLabel>& labels) {
    for (size_t i = 0; i < labels.size(); ++i) {
        labels[i].count = 1;
        labels[i].drawnBy = static_cast<int>(i);
    }
    for (size_t i = 0; i < labels.size(); ++i) {
        if (labels[i].drawnBy != static_cast<int>(i))
            continue;
        for (size_t j = i + 1; j < labels.size(); ++j) {
            if (labels[j].drawnBy != static_cast<int>(j))
                continue;
            if (std::abs(labels[j].x - labels[i].x) < 5 && std::abs(labels[j].y - labels[i].y) < 5) {
                ++labels[i].count;
                labels[j].drawnBy = static_cast<int>(i);
            }
        }
    }
}

}  // namespace monitor
