#pragma once
// The overwrite rule for a file about to be written next to an existing one, governed by
// the settings' "Overwrite" value (0 ask, 1 overwrite, 2 rename).

#include <QString>

#include <functional>

namespace app {

// Answers of the overwrite question, kept by the caller for a batch of files.
enum TOverwriteAnswer : int {
    oaNone = 0,
    oaCancel = 2,
    oaYes = 6,
    oaNo = 7,
    oaAll = 8,
    oaNoToAll = 9,
    oaYesToAll = 10,
};

// The question (Yes, No, Cancel, No to all, Yes to all); the GUI installs a message box.
// Without one the answer is No: nothing is overwritten unasked.
using TOverwriteQuestion = std::function<int(const QString& text)>;
void SetOverwriteQuestion(TOverwriteQuestion question);

// The name to write target under, or empty when the file is to be skipped; answer is the
// caller's remembered answer (in/out).
QString ResolveOverwrite(const QString& target, int& answer);

}  // namespace app
