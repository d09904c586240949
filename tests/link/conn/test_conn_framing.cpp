// Framing of the TCP command stream and the walk over the frames of one chunk.
#include "link/conn/conn_defrag.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

using namespace zlink;
using Bytes = std::vector<uint8_t>;

namespace {

Bytes Answer(uint16_t code, int dlen) {
    Bytes b{static_cast<uint8_t>(code), static_cast<uint8_t>((code >> 8) | 0x80), static_cast<uint8_t>(dlen),
            static_cast<uint8_t>(dlen >> 8)};
    for (int i = 0; i < dlen; ++i)
        b.push_back(static_cast<uint8_t>(i * 7 + 1));
    return b;
}

Bytes Message(uint16_t code, int plen, int dlen) {
    Bytes b{static_cast<uint8_t>(code), static_cast<uint8_t>(code >> 8), static_cast<uint8_t>(plen),
            static_cast<uint8_t>(plen >> 8), static_cast<uint8_t>(dlen), static_cast<uint8_t>(dlen >> 8)};
    for (int i = 0; i < plen + dlen; ++i)
        b.push_back(static_cast<uint8_t>(i * 3 + 2));
    return b;
}

Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// The socket reader's loop: buffer what arrives, call the framing while bytes remain, hand
// each whole frame on.
struct Reader {
    Bytes buf;
    size_t skip = 0;  // the rest of a frame dropped whole
    std::vector<Bytes> frames;
    void Feed(const uint8_t* p, size_t n) {
        const size_t dropped = std::min(skip, n);
        skip -= dropped;
        buf.insert(buf.end(), p + dropped, p + n);
        while (!buf.empty()) {
            int msgLen = -7, consumed = -7;
            TCPDefragmenter(buf.data(), static_cast<int>(buf.size()), msgLen, consumed);
            ASSERT_GE(msgLen, 0);
            ASSERT_LE(msgLen, static_cast<int>(buf.size()));
            ASSERT_LE(consumed, msgLen > 0 ? msgLen : 4 + 0xFFFF);
            if (msgLen > 0)
                frames.emplace_back(buf.begin(), buf.begin() + msgLen);
            if (consumed <= 0)
                return;
            if (size_t(consumed) >= buf.size()) {
                skip = size_t(consumed) - buf.size();
                buf.clear();
                return;
            }
            buf.erase(buf.begin(), buf.begin() + consumed);
        }
    }
};

}  // namespace

TEST(ConnFraming, CutsByCodeListsAndLimits) {
    struct Case {
        const char* what;
        Bytes bytes;
        TFrameKind kind;
        int msgLen;
        int consumed;
    };
    const Case cases[] = {
        {"one byte", {0x00}, TFrameKind::Wait, 0, 0},
        {"answer 71 accepted", Answer(71, 3), TFrameKind::Answer, 7, 7},
        {"answer 41 of list B", Answer(41, 0), TFrameKind::Answer, 4, 4},
        {"answer 20 skipped", Answer(20, 3), TFrameKind::Skip, 0, 1},
        {"answer length missing", {0x00, 0x80, 0x05}, TFrameKind::Wait, 0, 0},
        {"answer data missing", {0x00, 0x80, 0x04, 0x00, 1, 2, 3}, TFrameKind::Wait, 0, 0},
        {"answer 512 data", Answer(33, 512), TFrameKind::Answer, 516, 516},
        {"answer 513 data: dropped whole", Answer(33, 513), TFrameKind::Drop, 0, 517},
        {"answer 3512 data, its head only", Bytes{0x1F, 0x80, 0xB8, 0x0D}, TFrameKind::Drop, 0, 3516},
        {"keepalive", Message(0, 0, 0), TFrameKind::Message, 6, 6},
        {"message 0x2012", Message(0x2012, 2, 0), TFrameKind::Message, 8, 8},
        {"message 0x1082 of list D", Message(0x1082, 0, 1), TFrameKind::Message, 7, 7},
        {"message 8 unknown", Message(8, 0, 0), TFrameKind::Skip, 0, 1},
        {"message 0x1006 unknown", Message(0x1006, 0, 0), TFrameKind::Skip, 0, 1},
        {"message lengths missing", {0x49, 0x10, 0x02, 0x00, 0x00}, TFrameKind::Wait, 0, 0},
        {"32 parameters", Message(0x104D, 32, 0), TFrameKind::Message, 38, 38},
        {"33 parameters", Message(0x104D, 33, 0), TFrameKind::Skip, 0, 1},
        {"512 data", Message(0x104D, 0, 512), TFrameKind::Message, 518, 518},
        {"513 data", Message(0x104D, 0, 513), TFrameKind::Skip, 0, 1},
        {"largest frame", Message(0x104D, 32, 512), TFrameKind::Message, 550, 550},
    };
    for (const auto& c : cases) {
        const TFrameCut cut = CutFrame(c.bytes.data(), static_cast<int>(c.bytes.size()));
        EXPECT_EQ(cut.kind, c.kind) << c.what;
        EXPECT_EQ(cut.msgLen, c.msgLen) << c.what;
        EXPECT_EQ(cut.consumed, c.consumed) << c.what;
    }
}

TEST(ConnFraming, SplitFrameDeliveredOnceAtEverySplitPoint) {
    const Bytes frame = Message(0x1049, 8, 0);
    const Bytes answer = Answer(25, 5);
    const Bytes stream = Cat({frame, answer});
    for (size_t cut = 0; cut <= stream.size(); ++cut) {
        Reader r;
        r.Feed(stream.data(), cut);
        if (cut < frame.size()) {
            EXPECT_TRUE(r.frames.empty()) << cut;
        }
        r.Feed(stream.data() + cut, stream.size() - cut);
        ASSERT_EQ(r.frames.size(), 2u) << cut;
        EXPECT_EQ(r.frames[0], frame);
        EXPECT_EQ(r.frames[1], answer);
        EXPECT_TRUE(r.buf.empty());
    }
}

TEST(ConnFraming, ResynchronisesAfterGarbage) {
    const Bytes good = Message(2, 4, 10);
    struct Case {
        const char* what;
        Bytes garbage;
    };
    const Case cases[] = {
        {"stray byte", {0x5A}},
        {"unknown answer code", {0x14, 0x80}},
        {"oversized parameters", {0x49, 0x10, 0x21, 0x01, 0x01, 0x01}},
        {"noise", {0xFF, 0xFF, 0x13, 0x37, 0x80, 0x80, 0x09}},
    };
    for (const auto& c : cases) {
        Reader r;
        const Bytes stream = Cat({c.garbage, good});
        r.Feed(stream.data(), stream.size());
        ASSERT_EQ(r.frames.size(), 1u) << c.what;
        EXPECT_EQ(r.frames[0], good) << c.what;
    }
}

// A known answer code with more data than any command allows: its data are never read as
// frames (a directory page holds zero words that look like keepalives and names that look
// like the start of a message), and the answer after it arrives whole, however the bytes
// were split.
TEST(ConnFraming, AnOversizedAnswerIsDroppedWhole) {
    Bytes oversized = Answer(31, 3512);
    for (size_t i = 4; i < oversized.size(); i += 32)
        for (size_t k = i + 12; k < std::min(i + 28, oversized.size()); ++k)
            oversized[k] = 0;
    const Bytes next = Answer(0, 32);
    const Bytes stream = Cat({oversized, next});
    for (size_t cut : {size_t(1), size_t(4), size_t(600), oversized.size() - 1, oversized.size(), oversized.size() + 3}) {
        Reader r;
        r.Feed(stream.data(), cut);
        r.Feed(stream.data() + cut, stream.size() - cut);
        ASSERT_EQ(r.frames.size(), 1u) << cut;
        EXPECT_EQ(r.frames[0], next) << cut;
        EXPECT_TRUE(r.buf.empty()) << cut;
    }
}

TEST(ConnFraming, WalkStaysInsideTheChunk) {
    const Bytes a = Answer(17, 1);  // odd length: the last byte belongs to the frame
    const Bytes m = Message(0x104F, 6, 0);
    Bytes chunk = Cat({a, m, Bytes{0x02, 0x00, 0x04}});  // a cut-off third frame
    std::vector<Bytes> seen;
    const int walked = WalkChunk(chunk.data(), static_cast<int>(chunk.size()), [&](const TChunkFrame& f) {
        seen.emplace_back(f.frame, f.frame + f.size);
        EXPECT_EQ(f.answer, seen.size() == 1);
        return true;
    });
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], a);
    EXPECT_EQ(seen[0].back(), a.back());
    EXPECT_EQ(seen[1], m);
    EXPECT_EQ(walked, static_cast<int>(a.size() + m.size()));

    // A frame claiming more than the chunk holds is never visited.
    Bytes claim = Message(0x104D, 0, 100);
    claim.resize(50);
    int visits = 0;
    EXPECT_EQ(WalkChunk(claim.data(), static_cast<int>(claim.size()), [&](const TChunkFrame&) { return ++visits > 0; }),
              0);
    EXPECT_EQ(visits, 0);
    // The visitor can end the walk.
    Bytes two = Cat({m, m});
    EXPECT_EQ(WalkChunk(two.data(), static_cast<int>(two.size()), [](const TChunkFrame&) { return false; }),
              static_cast<int>(m.size()));
}
