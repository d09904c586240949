#include "settings/settings_overwrite.h"

#include "settings/names_texts.h"
#include "settings/settings_glb.h"
#include "core/format.h"

#include <QFileInfo>

#include <mutex>

namespace app {

namespace {
std::mutex g_mutex;
TOverwriteQuestion g_question;
}  // namespace

void SetOverwriteQuestion(TOverwriteQuestion question) {
    std::lock_guard lock(g_mutex);
    g_question = std::move(question);
}

QString ResolveOverwrite(const QString& target, int& answer) {
    if (!QFileInfo::exists(target))
        return target;
    TGlbDlg* g = GlbDlg();
    const int rule = g ? g->DataOverwriteSltr() : 0;
    if (rule == 1)
        return target;
    if (rule == 2) {
        const QFileInfo fi(target);
        const QString name = fi.fileName();
        const int dot = name.lastIndexOf('.');
        const QString ext = dot >= 0 ? name.mid(dot) : QString();
        // The extension comes off the end of the name, never out of a folder that happens to
        // contain the same text.
        QString base = target;
        base.chop(ext.size());
        for (int n = 1; n < 1000000; ++n) {
            const QString candidate = QString::fromStdString(
                core::Format("%s#%3.3d%s", base.toStdString().c_str(), n, ext.toStdString().c_str()));
            if (!QFileInfo::exists(candidate))
                return candidate;
        }
        return QString();
    }
    if (answer == oaAll || answer == oaYesToAll)
        return target;
    if (answer == oaNoToAll)
        return QString();
    const QString text = QString::fromStdString(core::Format(GlbTexts().Utf8(txtOverwriteAsk), "\r\n",
                                                             target.toStdString().c_str(), "\r\n"));
    TOverwriteQuestion q;
    {
        std::lock_guard lock(g_mutex);
        q = g_question;
    }
    answer = q ? q(text) : oaNo;
    return (answer == oaYes || answer == oaYesToAll) ? target : QString();
}

}  // namespace app
