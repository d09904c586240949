// Arbitrary bytes as a connection to the running instance delivers them, in reads of any
// size: the records are cut as the server cuts them (it never reads past the record it is
// gathering, and a header of a length no record has ends the connection), and every whole
// record goes through the server's checks. A path they let through is an absolute name of
// an existing regular file with no NUL in it, from a record of tag 0.
#include "platform/instance.h"
#include "platform/paths.h"

#include <QFile>

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>

namespace {

void Check(bool ok) {
    if (!ok)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    QByteArray gathered;
    while (in.remaining_bytes() > 0) {
        const platform::HandOffCut cut = platform::CutHandOffRecord(gathered);
        if (cut.kind == platform::HandOffCut::Refused) {
            Check(gathered.size() >= 8);
            break;
        }
        if (cut.kind == platform::HandOffCut::More) {
            Check(cut.need > 0 && gathered.size() + cut.need <= 8 + platform::kMaxHandOffPath + 1);
            // A read gives at most what was asked for, and at least one byte.
            const size_t read = in.ConsumeIntegralInRange<size_t>(1, static_cast<size_t>(cut.need));
            const std::string bytes = in.ConsumeBytesAsString(read);
            if (bytes.empty())
                break;
            gathered.append(bytes.data(), static_cast<qsizetype>(bytes.size()));
            continue;
        }
        Check(cut.data.size() + 8 == gathered.size() && cut.data.size() <= platform::kMaxHandOffPath + 1);
        const QString path = platform::InstanceServer::CheckRecord(cut.tag, cut.data);
        if (!path.isEmpty()) {
            Check(cut.tag == 0 && path.startsWith(QChar('/')));
            const QByteArray name = QFile::encodeName(path);
            Check(!name.contains('\0') && platform::IsRegularFile(name));
        }
        gathered.clear();
    }
    return 0;
}
