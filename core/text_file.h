#pragma once
// A text file as the file viewer edits it: its bytes decoded through the one code-page codec
// (1251, or 866 for the viewer's OEM mode) with its line ends made "\n", and encoded back
// with the same code page and the same line ends, so that an unedited file is written back
// byte for byte (recorder parameter files travel back to the recorders).

#include <QByteArray>
#include <QString>

#include "core/codepage.h"

namespace core {

class TTextFileModel {
public:
    // Reads the file; false (the model empty, CR LF) with the reason in error when it
    // cannot be read.
    bool Load(const QString& fileName, bool oemConvert, QString* error = nullptr);
    // The same from bytes already read.
    void SetBytes(const QByteArray& bytes, bool oemConvert);

    // The text with "\n" line ends.
    const QString& Text() const { return text_; }
    // The file's line end: the first one found, CR LF for a file without any.
    const QByteArray& LineEnd() const { return eol_; }
    CodePage Page() const { return page_; }

    // text ("\n" line ends, also U+2029 and U+2028 as an editor hands them out) in the
    // file's code page and line ends.
    QByteArray Encode(const QString& text) const;
    // Writes Encode(text) aside and renames it over fileName; false with the reason.
    bool Save(const QString& fileName, const QString& text, QString* error = nullptr) const;

private:
    QString text_;
    QByteArray eol_ = QByteArrayLiteral("\r\n");
    CodePage page_ = CodePage::Cp1251;
};

}  // namespace core
