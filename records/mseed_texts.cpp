#include "records/mseed_texts.h"

#include <mutex>

namespace records {
namespace {
constexpr core::TTextPair kTexts[MiniSeedTextCount] = {
    {"Невозможно создать файл %s", "Can't create file %s"},
    {"Значения, не уместившиеся в 32 бита и ограниченные (%1): %2",
     "Values that did not fit 32 bits and were saturated (%1): %2"},
    {"канал %1: %2", "channel %1: %2"},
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
