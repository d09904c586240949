#pragma once
// Records written here byte by byte (independently of the streams under test), counts read
// back the same way, a panel that presses its own Cancel, and a message catcher.

#include <QDir>
#include <QFileInfo>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <vector>

#include "record_fixture.h"
#include "records/record_progress.h"

namespace rectest {

using Channels = std::vector<std::vector<int32_t>>;

inline void PutItem(std::vector<uint8_t>& b, size_t at, int dataType, int32_t v) {
    if (dataType == 1 || dataType == 2)
        Put32(b, at, static_cast<uint32_t>(v));
    else
        Put16(b, at, static_cast<uint16_t>(v));
}

inline size_t ItemBytes(int dataType) { return dataType == 1 || dataType == 2 ? 4 : 2; }

// QDB: header, then per channel a prefix and its items.
inline void WriteQdb(const QString& path, records::TQDBHeader h, const Channels& ch, int32_t prefix = 0) {
    const size_t b = ItemBytes(h.DataType), s = ch[0].size();
    h.ChannelCount = static_cast<uint16_t>(ch.size());
    h.Length = static_cast<int32_t>(s);
    std::vector<uint8_t> bytes = HeaderFile(h, 256 + ch.size() * (4 + s * b));
    for (size_t c = 0; c < ch.size(); ++c) {
        const size_t block = 256 + c * (4 + s * b);
        Put32(bytes, block, static_cast<uint32_t>(prefix));
        for (size_t i = 0; i < s; ++i) PutItem(bytes, block + 4 + i * b, h.DataType, ch[c][i]);
    }
    WriteFile(path, bytes);
}

// ZDB: header, 256 bytes of preamble, then rows.
inline void WriteZdb(const QString& path, records::TQDBHeader h, const Channels& ch, size_t cutBytes = 0) {
    const size_t b = ItemBytes(h.DataType), s = ch[0].size(), c = ch.size();
    h.ChannelCount = static_cast<uint16_t>(c);
    h.Length = static_cast<int32_t>(s);
    std::vector<uint8_t> bytes = HeaderFile(h, 512 + c * s * b);
    for (size_t i = 0; i < s; ++i)
        for (size_t k = 0; k < c; ++k) PutItem(bytes, 512 + (i * c + k) * b, h.DataType, ch[k][i]);
    bytes.resize(bytes.size() - cutBytes);
    WriteFile(path, bytes);
}

inline int32_t Get16s(const QByteArray& b, qsizetype at) {
    return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint8_t>(b[at]) | (static_cast<uint8_t>(b[at + 1]) << 8)));
}

// Channel c of a 32-bit QDB file: its prefix and counts.
inline std::vector<int32_t> QdbCounts(const QByteArray& f, size_t c, int32_t* prefix = nullptr) {
    const int32_t s = Get32(f, 66);
    const qsizetype block = 256 + static_cast<qsizetype>(c) * (4 + 4 * static_cast<qsizetype>(s));
    if (prefix) *prefix = Get32(f, block);
    std::vector<int32_t> v(static_cast<size_t>(s));
    for (int32_t i = 0; i < s; ++i) v[static_cast<size_t>(i)] = Get32(f, block + 4 + 4 * i);
    return v;
}

inline QStringList FilesIn(const QString& dir) {
    return QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

inline QString FreshDir(const QString& name) {
    const QString d = ScratchFile(name);
    QDir(d).removeRecursively();
    QDir().mkpath(d);
    return d + QChar('/');
}

// Panels that press their own Cancel once their position reaches cancelAt.
struct CancellingPanels {
    struct Panel : records::TRecordPanel {
        Panel(const QString& caption, int64_t max, int64_t at) : state(caption, max), at(at) {}
        core::TProgressState& State() override { return state; }
        void Pump() override {
            if (at >= 0 && state.Position() >= at && state.CancelFlag() == 0) state.PressCancel();
        }
        core::TProgressState state;
        int64_t at;
    };
    explicit CancellingPanels(int64_t cancelAt) {
        records::SetRecordPanelFactory([this, cancelAt](const QString& caption, int64_t max) {
            captions << caption;
            maxima.push_back(max);
            return std::make_unique<Panel>(caption, max, cancelAt);
        });
    }
    ~CancellingPanels() { records::SetRecordPanelFactory({}); }
    QStringList captions;
    std::vector<int64_t> maxima;
};

struct Messages {
    Messages() {
        records::SetRecordMessageRoutine([this](const QString& t, bool error) { (error ? errors : notes) << t; });
    }
    ~Messages() { records::SetRecordMessageRoutine({}); }
    QStringList notes, errors;
};

}  // namespace rectest
