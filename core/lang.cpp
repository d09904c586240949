#include "core/lang.h"

#include "platform/registry.h"

#include <algorithm>
#include <cstring>
#include <mutex>

namespace core {

namespace {
std::mutex g_tablesMutex;
std::vector<const TTextTable*>& Tables() {
    static std::vector<const TTextTable*> tables;
    return tables;
}
}  // namespace

int GetLocalLang(const QString& key) {
    platform::RegistryKey reg(key);
    return reg.ReadInteger(QStringLiteral("Localization"), QStringLiteral("LocalLang"), kLangEnglish);
}

void SetLocalLang(const QString& key, int code) {
    platform::RegistryKey reg(key);
    reg.WriteInteger(QStringLiteral("Localization"), QStringLiteral("LocalLang"), code);
    reg.Flush();
}

TTextTable::TTextTable(const char* module, const QString& key, std::span<const TTextPair> texts)
    : module_(module), key_(key), texts_(texts) {
    // Every table starts in the stored language: a module that never runs an initialisation
    // of its own must not show English texts in a Russian program.
    Load();
    std::lock_guard lock(g_tablesMutex);
    Tables().push_back(this);
}

TTextTable::~TTextTable() {
    std::lock_guard lock(g_tablesMutex);
    auto& t = Tables();
    t.erase(std::remove(t.begin(), t.end(), this), t.end());
}

void TTextTable::Load() { Select(GetLocalLang(key_)); }

void TTextTable::Select(int code) { russian_ = code == kLangRussian; }

const char* TTextTable::Utf8(size_t i) const {
    if (i >= texts_.size())
        return "";
    return russian_ ? texts_[i].ru : texts_[i].en;
}

QString TTextTable::Text(size_t i) const { return QString::fromUtf8(Utf8(i)); }

std::vector<const TTextTable*> AllTextTables() {
    std::lock_guard lock(g_tablesMutex);
    return Tables();
}

std::vector<std::string> FormatPlaceholders(const char* fmt) {
    std::vector<std::string> out;
    for (const char* p = fmt; *p; ++p) {
        if (*p != '%')
            continue;
        if (p[1] == '%') {
            ++p;
            continue;
        }
        const char* start = p++;
        while (*p && std::strchr("-+ #0123456789.*lhzjt", *p))
            ++p;
        if (!*p)
            break;
        out.emplace_back(start, static_cast<size_t>(p - start + 1));
    }
    return out;
}

std::vector<std::string> CheckTextTable(const TTextTable& table) {
    std::vector<std::string> bad;
    const auto pairs = table.Pairs();
    for (size_t i = 0; i < pairs.size(); ++i) {
        const TTextPair& t = pairs[i];
        if (!t.ru || !t.en || (!*t.en) != (!*t.ru) || FormatPlaceholders(t.ru) != FormatPlaceholders(t.en))
            bad.push_back(std::string(table.Module()) + "[" + std::to_string(i) + "]: " + (t.en ? t.en : "(null)"));
    }
    return bad;
}

}  // namespace core
