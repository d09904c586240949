#include "records/mseed_texts.h"

#include <mutex>

namespace records {
namespace {
constexpr core::TTextPair kTexts[MiniSeedTextCount] = {
    {"Невозможно создать файл %s", "Can't create file %s"},
    {"Значения, не уместившиеся в 32 бита и ограниченные (%1): %2",
     "Values that did not fit 32 bits and were saturated (%1): %2"},
    {"канал %1: %2", "channel %1: %2"},
    {"%s: запись со смещения %lld обрезана концом файла и не читается",
     "%s: the record at offset %lld is cut short by the end of the file and is left out"},
    {"%s: данные %s записи со смещения %lld не декодируются (недопустимое слово); её %u выборок читаются как 0",
     "%s: the %s data of the record at offset %lld cannot be decoded (an invalid word); its %u samples read as 0"},
};
}  // namespace

core::TTextTable& MiniSeedTexts() {
    static core::TTextTable table("QDBFiles", core::kKeyZelvo, kTexts);
    static std::once_flag loaded;
    std::call_once(loaded, [] { table.Load(); });
    return table;
}

QString MiniSeedTextOf(MiniSeedText t) { return MiniSeedTexts().Text(t); }

}  // namespace records
