#include "records/mseed_texts.h"

#include <mutex>

namespace records {
namespace {
constexpr core::TTextPair kTexts[MiniSeedTextCount] = {
    {"Невозможно создать файл %s", "Can't create file %s"},
    {"Значения, не уместившиеся в 32 бита и ограниченные (%1): %2",
     "Values that did not fit 32 bits and were saturated (%1): %2"},
    {"канал %1: %2", "channel %1: %2"},
    {"%1: запись со смещения %2 обрезана концом файла и не читается",
     "%1: the record at offset %2 is cut short by the end of the file and is left out"},
    {"%1: данные %3 записи со смещения %2 не декодируются (недопустимое слово); её %4 выборок читаются как 0",
     "%1: the %3 data of the record at offset %2 cannot be decoded (an invalid word); its %4 samples read as 0"},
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
