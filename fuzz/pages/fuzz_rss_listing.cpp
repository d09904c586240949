// Random listing pages as a recorder answers 0x12 and 0x1C: each page's 32-byte directory
// entries are named, classified and shown as the recorder page shows them, and the rows are
// sorted by each column. The kinds must agree with the entry (a record is a .zdb or .cdb of
// over 512 bytes, no directory), a name that reaches a local path is a plain name, and the
// three orders must be consistent (a sort with a comparator that is not would be undefined).
#include "link/transfer/rss_queries.h"
#include "pages/rss_page_files.h"
#include "pages/rss_page_model.h"

#include <QCoreApplication>

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

void Check(bool ok) {
    if (!ok)
        std::abort();
}

int Sign(int v) { return (v > 0) - (v < 0); }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    static QCoreApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    std::vector<std::unique_ptr<pages::TRSSFileObject>> objects;
    std::vector<pages::TFileRow> rows;
    while (in.remaining_bytes() > 0 && rows.size() < 96) {
        // One page: up to 16 entries, the last one possibly cut short (a short answer).
        const std::vector<uint8_t> page = in.ConsumeBytes<uint8_t>(in.ConsumeIntegralInRange(0, 512));
        for (size_t at = 0; at + 32 <= page.size(); at += 32) {
            std::unique_ptr<uint8_t[]> entry(new uint8_t[32]);
            std::copy(page.begin() + at, page.begin() + at + 32, entry.get());
            const QString name = zlink::DirEntryName(reinterpret_cast<const char*>(entry.get()));
            auto o = std::make_unique<pages::TRSSFileObject>();
            pages::ClassifyFile(*o, name, entry.get(), 0, in.ConsumeBool());
            const uint32_t size32 = uint32_t(entry[28]) | uint32_t(entry[29]) << 8 | uint32_t(entry[30]) << 16 |
                                    uint32_t(entry[31]) << 24;
            Check(o->FileSize == size32);
            Check(o->IsDir == ((entry[11] & 0x10) != 0 || name == QStringLiteral("..")));
            if (o->IsRecord)
                Check(!o->IsDir && o->FileSize > 512 &&
                      (name.endsWith(QStringLiteral(".zdb"), Qt::CaseInsensitive) ||
                       name.endsWith(QStringLiteral(".cdb"), Qt::CaseInsensitive)));
            if (pages::IsPlainRecorderName(name))
                Check(!name.isEmpty() && name != QStringLiteral(".") && name != QStringLiteral("..") &&
                      !name.contains(QChar('/')) && !name.contains(QChar('\\')) && !name.contains(QChar(':')));
            pages::TFileRow row{name, o.get()};
            (void)row.DateText();
            Check(row.SizeText() == (o->IsDir ? QStringLiteral("<DIR>") : QString::number(o->FileSize)));
            rows.push_back(row);
            objects.push_back(std::move(o));
        }
    }
    if (in.ConsumeBool() || rows.empty())
        rows.push_back({QStringLiteral("x"), nullptr});  // a row without its object
    for (int kind = 0; kind < 3; ++kind) {
        for (size_t i = 0; i < rows.size(); ++i)
            for (size_t j = i; j < rows.size() && j < i + 8; ++j)
                Check(Sign(pages::CompareRows(rows[i], rows[j], kind)) == -Sign(pages::CompareRows(rows[j], rows[i], kind)));
        std::vector<pages::TFileRow> sorted = rows;
        std::stable_sort(sorted.begin(), sorted.end(), [kind](const pages::TFileRow& a, const pages::TFileRow& b) {
            return pages::CompareRows(a, b, kind) < 0;
        });
        for (size_t i = 1; i < sorted.size(); ++i)
            Check(pages::CompareRows(sorted[i - 1], sorted[i], kind) <= 0);
    }
    return 0;
}
