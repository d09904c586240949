#pragma once
// One group page of the settings dialog's group sheet: the kind switch, the nine group
// parameters and the member list of the group, loaded from the section "Groups".

#include "monitor/rss_groups.h"

#include <QWidget>

#include <array>

class QCheckBox;
class QRadioButton;
class QSpinBox;
class QTreeWidget;

namespace monitor {

class TRSSGrpEditForm : public QWidget {
    Q_OBJECT
public:
    explicit TRSSGrpEditForm(QWidget* parent = nullptr);

    // Reads group N; the page's caption becomes the name.
    void LoadGroup(int index, const QString& name);
    // The parameters shown; a null destination does nothing.
    void GetGroupParams(TRSSGroupParams* params) const;
    // The group as the page shows it (name, number, parameters and member rows).
    TRSSGroup Group() const;

    int GroupIndex() const { return index_; }
    QTreeWidget* RSSList() const { return list_; }
    QRadioButton* ASSKFlag() const { return asskFlag_; }
    QRadioButton* LSSFlag() const { return lssFlag_; }
    // The spin edits in the order of the parameter table (time interval .. link-loss time).
    QSpinBox* Spin(int i) const { return spins_[i]; }
    QCheckBox* MK104TimeFlag() const { return mk104Use_; }

private:
    int index_ = 0;
    QTreeWidget* list_ = nullptr;
    QRadioButton* asskFlag_ = nullptr;
    QRadioButton* lssFlag_ = nullptr;
    std::array<QSpinBox*, 8> spins_{};
    QCheckBox* mk104Use_ = nullptr;
};

}  // namespace monitor
