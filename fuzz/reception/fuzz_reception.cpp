// Data-block messages of any shape into the reception core: the first byte chooses the
// recorder's channel count and software, then each message is a length byte pair and that
// many bytes. Every written file must keep its header count equal to the frames it holds.
#include "reception/dir_reception.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2)
        return 0;
    const fs::path root = fs::current_path() / "fz";
    {
        reception::TDirReception core(root, {});
        core.SetSplitting(1);  // bounds the zero blocks one message can ask for
        reception::TRecorderSetup s;
        s.rss = 7;
        s.sys.rss = 7;
        s.sys.channels = static_cast<uint16_t>(data[0] & 15);
        s.sys.major = data[0] & 0x80 ? 6 : 5;
        s.sys.minor = 20;
        s.sys.rateCode = 100;
        core.AddRecorder(s);
        core.SetWrite(true);
        core.SetCapture(data[0] & 0x40);
        size_t i = 1;
        std::vector<uint8_t> msg;
        while (i + 2 <= size) {
            const size_t n = std::min<size_t>(size - i - 2, size_t(data[i]) | size_t(data[i + 1] & 3) << 8);
            i += 2;
            msg.assign(data + i, data + i + n);
            i += n;
            // A well-formed head most of the time, so the accounting and writers are reached.
            if (msg.size() >= 6 && (msg[0] & 1)) {
                msg[0] = 0x4D, msg[1] = 0x10, msg[2] = 18, msg[3] = 0, msg[4] = 0, msg[5] = 2;
                msg.resize(std::max<size_t>(msg.size(), reception::kDirBlockMsgLen), 0);
            }
            core.OnMessage(7, msg.data(), msg.size());
        }
        core.FinalizeAll();
        for (const auto& f : core.Files()) {
            std::ifstream in(f, std::ios::binary);
            std::vector<uint8_t> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            if (b.size() < 512)
                std::abort();
            const uint32_t len = uint32_t(b[66]) | uint32_t(b[67]) << 8 | uint32_t(b[68]) << 16 | uint32_t(b[69]) << 24;
            const uint16_t ch = static_cast<uint16_t>(b[64] | b[65] << 8);
            if (ch == 0 || uint64_t(len) * ch * 4 != b.size() - 512)
                std::abort();
        }
    }
    std::error_code ec;
    fs::remove_all(root, ec);
    return 0;
}
