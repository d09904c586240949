#pragma once
// The companion program Sorvik: a launcher that opens the record-file selector in local mode
// on the last used folder of the shared settings and ends when the selector closes. Only the
// entry (program/sorvik.cpp) defines these; its test builds them without the main function.

#include <QWidget>

namespace sorvik {

// The program's main form: an empty, centred launcher behind the modal selector.
class TQDBChooseForm : public QWidget {
public:
    TQDBChooseForm();

protected:
    void showEvent(QShowEvent* e) override;
};

// The whole run after the application object exists: settings read, launcher shown, the
// selector's run, settings written back. Returns the message loop's result.
int RunLauncher();

}  // namespace sorvik
