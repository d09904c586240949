#pragma once
// The map window: the current map of the tree stretched into the window, its child maps
// outlined, the stations of the coordinates window as markers; a click descends into a
// child map, any other button goes up. GUI thread only.

#include "monitor/rss_map.h"

#include <QWidget>

#include <functional>
#include <memory>

class QLabel;
class QToolButton;

namespace monitor {

class TMapBox;

class TRSSMapForm : public QWidget {
    Q_OBJECT
public:
    using TLabelSource = std::function<std::vector<TRSSMapLabel>()>;
    explicit TRSSMapForm(TLabelSource labels, QWidget* parent = nullptr);
    ~TRSSMapForm() override;

    // Makes fileName the base map and goes home; false when it is no map.
    bool LoadBaseMap(const QString& fileName);
    void GoHome();
    void RefreshMaps();
    TRSSMap* Current() const { return current_; }
    TRSSMap* Root() const { return root_.get(); }
    const std::vector<TRSSMapLabel>& Markers() const { return markers_; }
    QLabel* Status() const { return status_; }
    // Where a map position (pixel) lies, as the status bar shows it.
    QString PositionText(const QPoint& p) const;

    // Descends into the child under p, or goes up for other buttons; false when nothing changed.
    bool ClickAt(const QPoint& p, bool left);

private:
    friend class TMapBox;
    void Paint(QPainter& p, const QSize& box);
    TLabelSource labels_;
    std::unique_ptr<TRSSMap> root_;
    TRSSMap* current_ = nullptr;
    std::vector<TRSSMapLabel> markers_;
    TMapBox* box_ = nullptr;
    QLabel* status_ = nullptr;
    QString base_;
};

// The main map window, created on first use (the markers come from the coordinates window).
TRSSMapForm* GetRSSMapForm();
// The main map window when it exists.
TRSSMapForm* RSSMapForm();
void FreeRSSMapForm();

}  // namespace monitor
