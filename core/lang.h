#pragma once
// Interface language: 1 Russian, anything else English. Every module keeps its texts in
// pairs and loads one set at start from the key its group of modules reads.

#include <QString>
#include <cstddef>
#include <span>
#include <string>
#include <vector>

namespace core {

inline const QString kKeyZelvo = QStringLiteral("Software\\Varko\\ZELVO_41");
inline const QString kKeyCommon = QStringLiteral("Software\\Varko\\Common");

constexpr int kLangRussian = 1;
constexpr int kLangEnglish = 2;

int GetLocalLang(const QString& key);
void SetLocalLang(const QString& key, int code);

struct TTextPair {
    const char* ru;  // UTF-8
    const char* en;
};

// One module's text table, in the stored language from its construction on. Tables register
// themselves so the integrity check can walk all.
class TTextTable {
public:
    TTextTable(const char* module, const QString& key, std::span<const TTextPair> texts);
    ~TTextTable();
    TTextTable(const TTextTable&) = delete;
    TTextTable& operator=(const TTextTable&) = delete;

    // The module's initialisation: load the language stored under the table's key.
    void Load();
    // Russian for code 1, English otherwise.
    void Select(int code);

    bool IsRussian() const { return russian_; }
    size_t Size() const { return texts_.size(); }
    QString operator[](size_t i) const { return Text(i); }
    QString Text(size_t i) const;
    const char* Utf8(size_t i) const;
    const char* Module() const { return module_; }
    const QString& Key() const { return key_; }
    std::span<const TTextPair> Pairs() const { return texts_; }

private:
    const char* module_;
    QString key_;
    std::span<const TTextPair> texts_;
    bool russian_ = false;
};

std::vector<const TTextTable*> AllTextTables();

// The printf-style conversions of a format text in order ("%s", "%2.2d", "%8.8x", ...);
// "%%" is not a placeholder.
std::vector<std::string> FormatPlaceholders(const char* fmt);

// Texts of a table whose two languages disagree in their placeholders; empty when sound.
std::vector<std::string> CheckTextTable(const TTextTable& table);

}  // namespace core
