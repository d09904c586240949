#pragma once
// 8-bit texts of the recorders, record files and registry values are Windows code page 1251;
// the file viewer's "OEM" texts are code page 866. Every conversion between them and Unicode
// goes through here.

#include <QByteArray>
#include <QString>
#include <string>
#include <string_view>

namespace core {

enum class CodePage { Cp1251, Cp866 };

QString Decode8Bit(std::string_view bytes, CodePage cp = CodePage::Cp1251);
QString Decode8Bit(const QByteArray& bytes, CodePage cp = CodePage::Cp1251);
// Characters the code page lacks become '?'.
QByteArray Encode8Bit(const QString& text, CodePage cp = CodePage::Cp1251);
std::string Encode8BitStd(const QString& text, CodePage cp = CodePage::Cp1251);

// Upper case of a code page 1251 byte (Latin and Cyrillic letters), as the recorder's 8.3
// names want it.
char UpperCp1251(char c);

// cp866 <-> cp1251 byte conversions of the file viewer's OEM mode.
QByteArray OemToAnsi(const QByteArray& oem);
QByteArray AnsiToOem(const QByteArray& ansi);

}  // namespace core
