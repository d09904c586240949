#pragma once
// The channel converter's window ("File converter"): a thin form over TChannelConvModel.
// Input tiles are dragged onto output tiles to connect them, the header bar's dividers group
// the output channels into files, and each output channel has its toggles and number
// fields below its tile.

#include <QDialog>
#include <QString>

#include <array>
#include <utility>
#include <vector>

#include "records/channel_convert.h"

class QHeaderView;
class QLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QPushButton;
class QStandardItemModel;
class QToolButton;

namespace app {

class TConvMap;

class TRSSFileConvertor : public QDialog {
    Q_OBJECT
public:
    // Reads the window's last state from the settings store.
    explicit TRSSFileConvertor(QWidget* parent = nullptr);
    // Writes it back.
    ~TRSSFileConvertor() override;

    void SetSources(std::vector<records::TConvSource> sources);
    records::TChannelConvModel& Model() { return model_; }

    // What a drop of input tile `input` on output tile `output` does.
    void DropChannel(int input, int output);
    // The run of the Convert button; errors are shown.
    void Run();

    QListWidget* SourceList = nullptr;
    QListWidget* DestList = nullptr;
    QHeaderView* SplittingHeader = nullptr;
    TConvMap* SplittingMap = nullptr;
    QProgressBar* ProgressBar = nullptr;
    QPushButton* RunBtn = nullptr;
    QPushButton* CloseBtn = nullptr;
    std::array<QLabel*, records::kConvChannels> InChannel{};
    std::array<QLabel*, records::kConvChannels> OutChannel{};
    // [toggle][channel]
    std::array<std::array<QToolButton*, records::kConvChannels>, records::ctToggleCount> Toggle{};
    std::array<std::array<QLineEdit*, records::kConvChannels>, records::cfFieldCount> Field{};

private:
    void Refresh();
    records::TChannelConvModel model_;
    QStandardItemModel* headerModel_ = nullptr;
    bool refreshing_ = false;
};

// The channel converter on files (paths and their headers); nothing for no files.
void ExecuteFileConvertor(const std::vector<std::pair<QString, records::TQDBHeader>>& files, QWidget* parent = nullptr);

}  // namespace app
