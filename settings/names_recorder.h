#pragma once
// How recorders, their drives and their files are named, the way the recorders and the
// operator see them; and the registration of the record-file types.

#include "platform/filetypes.h"

#include <QString>

#include <array>
#include <cstdint>
#include <vector>

namespace app {

constexpr int kDeviceSCD = 65500;   // the time unit
constexpr int kDeviceSD = 65501;    // the external device
constexpr int kDeviceCTID = 65504;  // the time-service unit, named only in the companion program
constexpr int kMaxDeviceNumber = 65501;
constexpr unsigned kNoDrive = 11;
constexpr uint8_t kDosAttrFile = 0x20;
constexpr uint8_t kDosAttrDir = 0x10;

using TDosRecord = std::array<char, 12>;

// The companion program names 65504 as well.
void SetCompanionBuild(bool on);
bool IsCompanionBuild();

QString GetAppRegistryKey();

bool IsValidDeviceNumber(int number);
QString DeviceNumberToStr(int number);
// Ordinary numbers as five zero-padded digits, for file and folder names.
QString DeviceNumberToStr5(int number);
// -1 when the text is no integer; no range check.
int StrToDeviceNumber(const QString& text);

QString MediaNumberToStr(unsigned drive);
// kNoDrive for the no-drive text and for a text that is no integer.
unsigned StrToMediaNumber(const QString& text);

// name: Unicode; it goes to the record in code page 1251, cut at 8 and 3 bytes.
void FileNameToDosRecord(TDosRecord& rec, const QString& fileName, uint8_t attr);
TDosRecord FileNameToDosRecord(const QString& fileName, uint8_t attr);
QString DosRecordToFileName(const char* rec12);
inline QString DosRecordToFileName(const TDosRecord& rec) { return DosRecordToFileName(rec.data()); }

// Registers ".QDB", ".ZDB" and ".CDB" for the program; the mark is set only when every file
// was written. Returns that success.
// The record-file types the program opens, described in the current language.
std::vector<platform::TFileTypeInfo> RecordFileTypes();
bool RegisterQDBView();
bool IsQDBViewRegistered();

}  // namespace app
