#pragma once
// The main window's state and rules, apart from its Qt form.

#include <QString>
#include <QStringList>

namespace app {

class TZelvo41Model {
public:
    explicit TZelvo41Model(bool controlMode) : control_(controlMode) {}

    bool ControlMode() const { return control_; }
    QString Caption() const;

    // A file name handed over by another instance: record files are opened, any other
    // existing file is accepted and ignored. Returns the answer for the sender (1).
    int AcceptHandOff(const QString& path);
    // Opens a record file named on the command line or handed over.
    void OpenRecordFile(const QString& path);
    const QStringList& OpenedFiles() const { return opened_; }

    // The language menu: stores the code under both keys and returns the restart message in
    // the language now in use.
    QString ChangeLanguage(int code);

    static bool IsRecordFile(const QString& path);

private:
    bool control_;
    QStringList opened_;
};

}  // namespace app
