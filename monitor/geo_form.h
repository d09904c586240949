#pragma once
// The coordinates window: the recorders' coordinates, their source and time, point codes
// and checkup dates as an editable table over TGeoTable, saved to the registry on close.
// GUI thread only.

#include "monitor/geo_coords.h"

#include <QWidget>

class QCheckBox;
class QTableWidget;
class QTimer;

namespace monitor {

class TRSSGeoForm : public QWidget {
    Q_OBJECT
public:
    explicit TRSSGeoForm(QWidget* parent = nullptr);
    ~TRSSGeoForm() override;

    TGeoTable& Table() { return table_; }
    // Rows for the recorders (entry 0 is the header of column 0) and their point codes.
    void Fill(const QStringList& recorders, const QStringList& points);
    void ShowTable();
    QTableWidget* Grid() const { return grid_; }
    QTimer* CheckupTimer() const { return checkup_; }

protected:
    void closeEvent(QCloseEvent* e) override;
    void showEvent(QShowEvent* e) override;

private:
    void Save();
    TGeoTable table_;
    QTableWidget* grid_ = nullptr;
    QCheckBox* autoAccept_ = nullptr;
    QTimer* checkup_ = nullptr;
    bool filling_ = false;
};

TRSSGeoForm* RSSGeoForm();
// Creates the window on first use, fills it from the recorder groups and shows it.
TRSSGeoForm* ShowGeoForm();
// The station markers of the main table; none before the window exists.
std::vector<TRSSMapLabel> GeoMapLabels();
// A GPS fix of a recorder (radians, metres); only when accepting automatically.
void AcceptAutoCoordinates(int recorder, double latRad, double lonRad, double altitude);
void FreeRSSGeoForm();

}  // namespace monitor
