#include "core/cmdline.h"

#include <mutex>

namespace core {

namespace {
std::mutex g_mutex;
QStringList& Args() {
    static QStringList args;
    return args;
}
}  // namespace

void SetCommandLine(int argc, char** argv) {
    QStringList list;
    for (int i = 1; i < argc; ++i)
        list << QString::fromLocal8Bit(argv[i]);
    SetCommandLine(list);
}

void SetCommandLine(const QStringList& args) {
    std::lock_guard lock(g_mutex);
    Args() = args;
}

const QStringList& CommandLineArgs() { return Args(); }

bool SameIgnoringLatinCase(const QString& a, const QString& b) {
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        char16_t x = a[i].unicode(), y = b[i].unicode();
        if (x >= 'a' && x <= 'z')
            x = static_cast<char16_t>(x - 32);
        if (y >= 'a' && y <= 'z')
            y = static_cast<char16_t>(y - 32);
        if (x != y)
            return false;
    }
    return true;
}

bool IsCmdLineParam(const QString& text) {
    for (const QString& a : Args())
        if (SameIgnoringLatinCase(a, text))
            return true;
    return false;
}

bool IsFirstCmdLineParam(const QString& text) { return !Args().isEmpty() && Args().front() == text; }

}  // namespace core
