#pragma once
// Framing of the recorders' TCP command stream: answer frames (code with bit 15 set, data
// length, data) and message frames (code, parameter length, data length, parameters, data),
// accepted only for the known codes and within the 32/512 limits. An answer of a known code
// whose data length is above 512 is longer than any command allows: it is dropped whole, so
// its data are never read as frames. Anything else is skipped one byte at a time, which
// resynchronises the stream after garbage.

#include <cstdint>
#include <functional>

namespace zlink {

constexpr int kMaxFrameParams = 32;
constexpr int kMaxFrameData = 512;
constexpr int kMaxMessageFrame = 6 + kMaxFrameParams + kMaxFrameData;

bool IsAnswerFrameCode(uint16_t code);   // code without bit 15
bool IsMessageFrameCode(uint16_t code);

enum class TFrameKind { Wait, Skip, Drop, Answer, Message };

struct TFrameCut {
    TFrameKind kind = TFrameKind::Wait;
    int msgLen = 0;    // a whole frame at the buffer's start
    int consumed = 0;  // bytes the reader drops; for Drop the whole frame, which may go on
                       // past the available bytes (the reader drops the rest as it comes)
    const char* reason = "";
};

// Looks at the bytes at the buffer's start; never reads past available.
TFrameCut CutFrame(const uint8_t* buf, int available);

// The framing hook of the command sockets, with its trace line (and one in the program's
// trace for each dropped answer).
void TCPDefragmenter(const uint8_t* buf, int available, int& msgLen, int& consumed);

struct TChunkFrame {
    bool answer = false;
    uint16_t code = 0;       // without bit 15
    uint8_t* frame = nullptr;
    int size = 0;            // whole frame
};

// Walks the frames of one chunk of exactly len bytes. Each frame must lie wholly inside the
// chunk; the walk ends at the first bytes that are no whole frame (traced) or when visit
// returns false. Returns the bytes walked.
int WalkChunk(uint8_t* data, int len, const std::function<bool(const TChunkFrame&)>& visit);

}  // namespace zlink
