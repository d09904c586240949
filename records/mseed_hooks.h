#pragma once
// The miniSEED reader and writers behind the record conversions: installed once at start-up
// so the automatic conversion and the exports reach them through their hooks.

namespace records {

void InstallMiniSeedConversions();

}  // namespace records
