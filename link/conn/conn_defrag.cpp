#include "link/conn/conn_defrag.h"

#include "core/format.h"
#include "core/trace.h"
#include "link/conn/conn_texts.h"

#include <atomic>

namespace zlink {
namespace {

uint16_t W(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

std::atomic<int> gCalls{0};

}  // namespace

bool IsAnswerFrameCode(uint16_t c) {
    // list A, then list B
    const bool a = c == 0 || (c >= 15 && c <= 19) || (c >= 23 && c <= 29) || c == 31 || (c >= 33 && c <= 36) ||
                   (c >= 65 && c <= 71) || c == 85;
    return a || c == 41;
}

bool IsMessageFrameCode(uint16_t c) {
    const bool listC = c <= 7 || c == 0x112 || c == 0x1015 || c == 0x1049 || c == 0x104D || c == 0x104F || c == 0x2012;
    const bool listD = (c >= 0x1003 && c <= 0x1005) || c == 0x1081 || c == 0x1082;
    return listC || listD;
}

TFrameCut CutFrame(const uint8_t* buf, int available) {
    TFrameCut r;
    if (!buf || available < 2) {
        r.reason = "wait for the code";
        return r;
    }
    const uint16_t first = W(buf);
    if (first & 0x8000) {
        if (!IsAnswerFrameCode(first & 0x7FFF)) {
            r.kind = TFrameKind::Skip;
            r.consumed = 1;
            r.reason = "unknown answer code";
            return r;
        }
        if (available < 4) {
            r.reason = "wait for the answer length";
            return r;
        }
        const int dlen = W(buf + 2);
        if (dlen > kMaxFrameData) {
            // Skipping it a byte at a time would read its data as frames: zero words look
            // like keepalives and the tail like the start of a message that swallows the
            // answers after it.
            r.kind = TFrameKind::Drop;
            r.consumed = 4 + dlen;
            r.reason = "answer data length above 512, dropped";
            return r;
        }
        if (available < 4 + dlen) {
            r.reason = "wait for the answer data";
            return r;
        }
        r.kind = TFrameKind::Answer;
        r.msgLen = r.consumed = 4 + dlen;
        r.reason = "answer";
        return r;
    }
    if (!IsMessageFrameCode(first)) {
        r.kind = TFrameKind::Skip;
        r.consumed = 1;
        r.reason = "unknown message code";
        return r;
    }
    if (available < 6) {
        r.reason = "wait for the message lengths";
        return r;
    }
    const int plen = W(buf + 2);
    const int dlen = W(buf + 4);
    if (plen > kMaxFrameParams) {
        r.kind = TFrameKind::Skip;
        r.consumed = 1;
        r.reason = "parameter length above 32";
        return r;
    }
    if (dlen > kMaxFrameData) {
        r.kind = TFrameKind::Skip;
        r.consumed = 1;
        r.reason = "data length above 512";
        return r;
    }
    if (available < 6 + plen + dlen) {
        r.reason = "wait for the message body";
        return r;
    }
    r.kind = TFrameKind::Message;
    r.msgLen = r.consumed = 6 + plen + dlen;
    r.reason = "message";
    return r;
}

void TCPDefragmenter(const uint8_t* buf, int available, int& msgLen, int& consumed) {
    const TFrameCut cut = CutFrame(buf, available);
    msgLen = cut.msgLen;
    consumed = cut.consumed;
    const int n = ++gCalls;
    if (cut.kind == TFrameKind::Drop)
        core::DebugWriteLn(core::DebugFile(), ConnTraceLevel(),
                           core::Format("TRSSConnForm.TCPDefragmenter: ответ 0x%4.4x с %d байт данных длиннее "
                                        "допустимого (%d) отброшен",
                                        W(buf) & 0x7FFF, consumed - 4, kMaxFrameData));
    if (core::TDebugFile* f = DefragTraceFile())
        core::DebugWriteLn(f, ConnTraceLevel(),
                           core::Format("TRSSConnForm.TCPDefragmenter (%d): доступно %d байт, код 0x%4.4x: %s, "
                                        "длина %d, удалено %d",
                                        n, available, available >= 2 ? W(buf) : 0, cut.reason, msgLen, consumed));
}

int WalkChunk(uint8_t* data, int len, const std::function<bool(const TChunkFrame&)>& visit) {
    int off = 0;
    while (data && off < len) {
        const TFrameCut cut = CutFrame(data + off, len - off);
        if (cut.kind != TFrameKind::Answer && cut.kind != TFrameKind::Message) {
            core::DebugWriteLn(core::DebugFile(), ConnTraceLevel(),
                               core::Format("TRSSConnForm.MsgHandlerTCP: %d байт в конце пакета не образуют кадр (%s)",
                                            len - off, cut.reason));
            break;
        }
        TChunkFrame f;
        f.answer = cut.kind == TFrameKind::Answer;
        f.code = static_cast<uint16_t>(W(data + off) & 0x7FFF);
        f.frame = data + off;
        f.size = cut.msgLen;
        off += cut.msgLen;
        if (!visit(f))
            break;
    }
    return off;
}

}  // namespace zlink
