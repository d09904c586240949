#pragma once
// The scenario test panel of the connection window: a thin form over TScenarioModel. A
// button ("v" collapsed, "^" expanded) shows or hides the grid of messages; the tool bar
// sends the selected row (">") or runs all rows (">>"), loads and saves scenario files.

#include "link/conn/conn_scenario.h"

#include <QWidget>

class QLabel;
class QPushButton;
class QTableWidget;
class QToolButton;

namespace zlink {

class TScenarioPanel : public QWidget {
    Q_OBJECT
public:
    explicit TScenarioPanel(TScenarioModel::TTarget target, QWidget* parent = nullptr);
    ~TScenarioPanel() override;

    TScenarioModel& Model() { return model_; }
    QTableWidget* Grid() const { return grid_; }
    QPushButton* ShowButton() const { return show_; }
    QToolButton* RunRowButton() const { return runRow_; }
    QToolButton* RunAllButton() const { return runAll_; }
    QToolButton* LoadButton() const { return load_; }
    QToolButton* SaveButton() const { return save_; }
    QLabel* StatusLine() const { return status_; }
    bool Expanded() const;
    // The show/hide button's click: expands a collapsed panel, collapses an expanded one.
    void ToggleExpanded();
    // File dialogs on the given paths (tests); the open and save dialogs otherwise.
    void LoadFrom(const QString& path);
    void SaveTo(const QString& path);

signals:
    // The panel wants this much height (the window grows to fit when expanded).
    void ExpandedChanged(bool expanded);

private:
    void Refill();
    void OnCellChanged(int row, int col);
    void OnLoad();
    void OnSave();

    TScenarioModel model_;
    QPushButton* show_ = nullptr;
    QTableWidget* grid_ = nullptr;
    QWidget* tools_ = nullptr;
    QToolButton* runRow_ = nullptr;
    QToolButton* runAll_ = nullptr;
    QToolButton* load_ = nullptr;
    QToolButton* save_ = nullptr;
    QLabel* status_ = nullptr;
    QString folder_;
    bool filling_ = false;
};

}  // namespace zlink
