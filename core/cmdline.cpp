#include "core/cmdline.h"

#include <mutex>
#include <utility>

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

QStringList CommandLineArgs() {
    std::lock_guard lock(g_mutex);
    return Args();
}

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

// Any thread asks (the trace levels are looked up on first use): the list is read under the
// lock and never through a non-const call, which would detach the shared list.
bool IsCmdLineParam(const QString& text) {
    std::lock_guard lock(g_mutex);
    for (const QString& a : std::as_const(Args()))
        if (SameIgnoringLatinCase(a, text))
            return true;
    return false;
}

bool IsFirstCmdLineParam(const QString& text) {
    std::lock_guard lock(g_mutex);
    const QStringList& args = Args();
    return !args.isEmpty() && args.front() == text;
}

}  // namespace core
