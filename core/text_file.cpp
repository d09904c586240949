#include "core/text_file.h"

#include <QFile>

#include "platform/save_file.h"

namespace core {

bool TTextFileModel::Load(const QString& fileName, bool oemConvert, QString* error) {
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly)) {
        if (error)
            *error = f.errorString();
        SetBytes(QByteArray(), oemConvert);
        return false;
    }
    SetBytes(f.readAll(), oemConvert);
    return true;
}

void TTextFileModel::SetBytes(const QByteArray& bytes, bool oemConvert) {
    page_ = oemConvert ? CodePage::Cp866 : CodePage::Cp1251;
    eol_ = QByteArrayLiteral("\r\n");
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\n') {
            eol_ = QByteArrayLiteral("\n");
            break;
        }
        if (bytes[i] == '\r') {
            eol_ = i + 1 < bytes.size() && bytes[i + 1] == '\n' ? QByteArrayLiteral("\r\n") : QByteArrayLiteral("\r");
            break;
        }
    }
    QByteArray b = bytes;
    if (eol_ != "\n")
        b.replace(eol_, "\n");
    text_ = Decode8Bit(b, page_);
}

QByteArray TTextFileModel::Encode(const QString& text) const {
    QString t = text;
    t.replace(QChar::ParagraphSeparator, QChar('\n'));
    t.replace(QChar::LineSeparator, QChar('\n'));
    QByteArray b = Encode8Bit(t, page_);
    if (eol_ != "\n")
        b.replace("\n", eol_);
    return b;
}

bool TTextFileModel::Save(const QString& fileName, const QString& text, QString* error) const {
    return platform::SaveWholeFile(fileName, Encode(text), error);
}

}  // namespace core
