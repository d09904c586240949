#include "sorvik/router_commands.h"

#include "settings/names_recorder.h"

#include <algorithm>
#include <cstring>

namespace sorvik {

namespace {

void Put16(std::vector<uint8_t>& v, uint16_t x) {
    v.push_back(static_cast<uint8_t>(x));
    v.push_back(static_cast<uint8_t>(x >> 8));
}
void Put32(std::vector<uint8_t>& v, uint32_t x) {
    for (int i = 0; i < 4; ++i)
        v.push_back(static_cast<uint8_t>(x >> (8 * i)));
}
void PutName(std::vector<uint8_t>& v, const QString& name, uint8_t attr) {
    const app::TDosRecord rec = app::FileNameToDosRecord(name, attr);
    v.insert(v.end(), rec.begin(), rec.end());
}

int Send(int recorder, uint16_t command, std::vector<uint8_t> params, TRouterCallback cb, int drive = -1) {
    TRouterRequest r;
    r.recorder = static_cast<uint16_t>(recorder);
    r.command = command;
    r.params = std::move(params);
    const int result = RouterSendCommand(r, std::move(cb));
    if (result == rrSent && drive >= 0)
        if (TTransportCallbackOwner* router = Router())
            router->SetCurrentDrive(drive);
    return result;
}

// The stored answer for a reader, or the reader's refusal.
int Take(int recorder, TRouterAnswer& answer) {
    const int check = RouterCheckStation(recorder);
    if (check != rrSent)
        return check;
    answer = Router()->Answer();
    return rrSent;
}

template <size_t N>
void CopyOut(const TRouterAnswer& a, std::array<uint8_t, N>& out) {
    out.fill(0);
    std::memcpy(out.data(), a.data.data(), std::min<size_t>(N, a.length));
}

TDirList Records(const uint8_t* data, size_t bytes) {
    TDirList list;
    for (size_t off = 0; off + 32 <= bytes; off += 32) {
        TDirEntry e;
        std::memcpy(e.record.data(), data + off, 32);
        e.name = app::DosRecordToFileName(reinterpret_cast<const char*>(e.record.data()));
        list.push_back(std::move(e));
    }
    return list;
}

}  // namespace

int RouterAskDirFirst(int recorder, int drive, TRouterCallback cb) {
    std::vector<uint8_t> p;
    Put16(p, static_cast<uint16_t>(drive));
    return Send(recorder, 0x12, std::move(p), std::move(cb), drive);
}

int RouterAskDirNext(int recorder, int drive, TRouterCallback cb) {
    std::vector<uint8_t> p;
    Put16(p, static_cast<uint16_t>(drive));
    return Send(recorder, 0x1C, std::move(p), std::move(cb), drive);
}

int RouterAskOpenFile(int recorder, int drive, const QString& name, int mode, TRouterCallback cb) {
    std::vector<uint8_t> p;
    Put16(p, static_cast<uint16_t>(drive));
    PutName(p, name, 0x20);
    return Send(recorder, mode == 0xFFFF ? 0x13 : 0x14, std::move(p), std::move(cb), drive);
}

int RouterAskCloseFile(int recorder, uint16_t handle, TRouterCallback cb) {
    std::vector<uint8_t> p;
    Put16(p, handle);
    return Send(recorder, 0x15, std::move(p), std::move(cb));
}

int RouterAskReadBlock(int recorder, uint16_t handle, uint32_t block, TRouterCallback cb) {
    std::vector<uint8_t> p;
    Put16(p, static_cast<uint16_t>(handle | 0x100));
    Put32(p, block);
    return Send(recorder, 0x17, std::move(p), std::move(cb));
}

int RouterAskSeek(int recorder, uint16_t handle, uint32_t block, TRouterCallback cb) {
    std::vector<uint8_t> p;
    Put16(p, handle);
    Put32(p, block);
    return Send(recorder, 0x18, std::move(p), std::move(cb));
}

int RouterAskDelete(int recorder, int drive, const QString& name, bool directory, TRouterCallback cb) {
    std::vector<uint8_t> p;
    Put16(p, static_cast<uint16_t>(drive));
    PutName(p, name, directory ? 0x10 : 0x20);
    return Send(recorder, 0x19, std::move(p), std::move(cb), drive);
}

int RouterAskAppStatus(int recorder, TRouterCallback cb) { return Send(recorder, 0x44, {}, std::move(cb)); }

int RouterAskChangeDir(int recorder, int drive, const QString& name, TRouterCallback cb) {
    std::vector<uint8_t> p;
    Put16(p, static_cast<uint16_t>(drive));
    PutName(p, name, 0x10);
    return Send(recorder, 0x4A, std::move(p), std::move(cb), drive);
}

int RouterGetOpenFile(int recorder, uint16_t& handle, uint32_t& size) {
    TRouterAnswer a;
    if (const int r = Take(recorder, a); r != rrSent)
        return r;
    std::array<uint8_t, 6> b;
    CopyOut(a, b);
    handle = static_cast<uint16_t>(b[0] | (b[1] << 8));
    size = static_cast<uint32_t>(b[2]) | (static_cast<uint32_t>(b[3]) << 8) | (static_cast<uint32_t>(b[4]) << 16) |
           (static_cast<uint32_t>(b[5]) << 24);
    return rrSent;
}

int RouterGetOpenHandles(int recorder, std::array<uint16_t, 6>& handles) {
    TRouterAnswer a;
    if (const int r = Take(recorder, a); r != rrSent)
        return r;
    std::array<uint8_t, 12> b;
    CopyOut(a, b);
    for (size_t i = 0; i < 6; ++i)
        handles[i] = static_cast<uint16_t>(b[2 * i] | (b[2 * i + 1] << 8));
    return rrSent;
}

int RouterGetBlock(int recorder, std::array<uint8_t, 512>& block, int* length) {
    TRouterAnswer a;
    if (const int r = Take(recorder, a); r != rrSent)
        return r;
    CopyOut(a, block);
    if (length)
        *length = a.length;
    return rrSent;
}

int RouterGetAppStatus(int recorder, std::array<uint8_t, 64>& status) {
    TRouterAnswer a;
    if (const int r = Take(recorder, a); r != rrSent)
        return r;
    CopyOut(a, status);
    return rrSent;
}

int RouterGetHeader(int recorder, std::array<uint8_t, 256>& header) {
    TRouterAnswer a;
    if (const int r = Take(recorder, a); r != rrSent)
        return r;
    CopyOut(a, header);
    return rrSent;
}

int RouterGetSeek(int recorder) { return RouterCheckStation(recorder); }
int RouterGetChangeDir(int recorder) { return RouterCheckStation(recorder); }

int RouterGetDirList(int recorder, TDirList& list) {
    TRouterAnswer a;
    if (const int r = Take(recorder, a); r != rrSent)
        return r;
    list = Records(a.data.data(), a.length);
    return rrSent;
}

int RouterGetCollectedDirList(int recorder, TDirList& list) {
    const int check = RouterCheckStation(recorder);
    if (check != rrSent)
        return check;
    list = Router()->TakeCollected();
    return rrSent;
}

QString PlainRecorderName(const QString& name) {
    QString out;
    for (QChar c : name) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QLatin1Char(':') || c.unicode() < 0x20 ||
            c.unicode() == 0x7F)
            continue;
        out += c;
    }
    while (out.startsWith(QLatin1Char('.')))
        out.remove(0, 1);
    return out;
}

}  // namespace sorvik
