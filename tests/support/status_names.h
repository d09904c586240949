#pragma once
// Tests compare recorder statuses with their names: comparing one with a bare number does
// not compile where this header is included.
#include "link/rss/rss_cmd_codec.h"

namespace zlink {
bool operator==(TRSSStatus, int) = delete;
bool operator==(int, TRSSStatus) = delete;
bool operator!=(TRSSStatus, int) = delete;
bool operator!=(int, TRSSStatus) = delete;
}  // namespace zlink
