#pragma once
// Texts of the recorder file transfers that are not the connection window's own.

#include "core/lang.h"

#include <QString>

namespace zlink {

enum TFilerText : size_t {
    ftBytePosition = 0,  // "Byte: %d"
    ftTextCount
};

core::TTextTable& FilerTexts();
void LoadFilerTexts();
QString FText(TFilerText i);

}  // namespace zlink
