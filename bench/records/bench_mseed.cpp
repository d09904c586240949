// STEIM1 decoding and encoding, ours beside libmseed's on the same data (noise with small
// and with large differences, 4096-byte records), and the conversion of a large QDB record
// to STEIM1 miniSEED beside a plain copy of the same file.
//
// Each "ours" benchmark reports vs_libmseed: its throughput over libmseed's in the same
// run; the conversion reports vs_copy: its throughput (source bytes) over the copy's.
// ZELVO_BENCH_MSEED_MB sets the record size (default 1024); ZELVO_BENCH_SMOKE makes it 16.
// The files go to ZELVO_BENCH_DIR, else ZELVO_TEST_TMP, else the system's temp folder.

#include <benchmark/benchmark.h>

#include <libmseed.h>

#include <QDir>
#include <QFile>
#include <QString>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "records/mseed_codec.h"
#include "records/mseed_file.h"
#include "records/qdb_header.h"
#include "records/zdb_file.h"

using namespace records;

namespace {

constexpr int kRecLen = 4096;

std::vector<int32_t> Noise(size_t n, int spread, uint32_t seed) {
    std::mt19937 gen(seed);
    std::uniform_int_distribution<int> d(-spread, spread);
    std::vector<int32_t> v(n);
    int64_t x = 0;
    for (auto& s : v) {
        x += d(gen);
        s = static_cast<int32_t>(x);
    }
    return v;
}

size_t SampleCount() { return std::getenv("ZELVO_BENCH_SMOKE") ? 100000 : 4000000; }

// Small differences pack four to a word, large ones one or two.
const std::vector<int32_t>& Data(bool large) {
    static const std::vector<int32_t> small = Noise(SampleCount(), 60, 1);
    static const std::vector<int32_t> big = Noise(SampleCount(), 1000000, 2);
    return large ? big : small;
}

void Collect(char* record, int len, void* data) {
    auto* out = static_cast<std::vector<uint8_t>*>(data);
    out->insert(out->end(), record, record + len);
}

MSRecord* PeerRecord(const std::vector<int32_t>& samples) {
    MSRecord* msr = msr_init(nullptr);
    std::strcpy(msr->network, "XX");
    std::strcpy(msr->station, "BENCH");
    std::strcpy(msr->channel, "HHZ");
    msr->dataquality = 'D';
    msr->starttime = ms_time2hptime(2024, 1, 0, 0, 0, 0);
    msr->samprate = 100;
    msr->encoding = DE_STEIM1;
    msr->byteorder = 1;
    msr->reclen = kRecLen;
    msr->datasamples = const_cast<int32_t*>(samples.data());
    msr->numsamples = static_cast<int64_t>(samples.size());
    msr->sampletype = 'i';
    return msr;
}

// The data packed by libmseed, for both decoders.
const std::vector<uint8_t>& Packed(bool large) {
    static std::map<bool, std::vector<uint8_t>> cache;
    auto& out = cache[large];
    if (out.empty()) {
        MSRecord* msr = PeerRecord(Data(large));
        int64_t packed = 0;
        msr_pack(msr, Collect, &out, &packed, 1, 0);
        msr->datasamples = nullptr;
        msr_free(&msr);
    }
    return out;
}

std::map<std::string, double> gPeerRate;  // samples per second of libmseed's runs

void Finish(benchmark::State& state, double seconds, const std::string& key, bool peer) {
    const double samples = static_cast<double>(state.iterations()) * static_cast<double>(SampleCount());
    state.SetItemsProcessed(static_cast<int64_t>(samples));
    const double rate = seconds > 0 ? samples / seconds : 0;
    if (peer)
        gPeerRate[key] = rate;
    else if (gPeerRate.count(key) && gPeerRate[key] > 0)
        state.counters["vs_libmseed"] = rate / gPeerRate[key];
}

template <class F>
double Seconds(F&& f) {
    const auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void DecodePeer(benchmark::State& state, bool large) {
    std::vector<uint8_t> bytes = Packed(large);
    MSRecord* msr = nullptr;
    double secs = 0;
    for (auto _ : state) {
        secs += Seconds([&] {
            for (size_t at = 0; at + kRecLen <= bytes.size(); at += kRecLen) {
                msr_unpack(reinterpret_cast<char*>(bytes.data() + at), kRecLen, &msr, 1, 0);
                benchmark::DoNotOptimize(msr->datasamples);
            }
        });
    }
    msr_free(&msr);
    Finish(state, secs, large ? "decode large" : "decode small", true);
}

void DecodeOurs(benchmark::State& state, bool large) {
    const std::vector<uint8_t>& bytes = Packed(large);
    std::vector<int32_t> out(kRecLen);
    double secs = 0;
    int64_t check = 0;
    for (auto _ : state) {
        secs += Seconds([&] {
            for (size_t at = 0; at + kRecLen <= bytes.size(); at += kRecLen) {
                TMiniSEEDBlock b;
                uint64_t next = 0;
                if (!ParseMiniSeedRecord(bytes.data() + at, kRecLen, kRecLen, at, b, next)) std::abort();
                const int k = DecodeSteim1(bytes.data() + at + b.Fixed.DataOffset, static_cast<int>(b.DataBytes),
                                           b.DataSwap(), out.data(), static_cast<int>(b.Samples));
                check += out[static_cast<size_t>(k - 1)];
            }
        });
    }
    benchmark::DoNotOptimize(check);
    Finish(state, secs, large ? "decode large" : "decode small", false);
}

void EncodePeer(benchmark::State& state, bool large) {
    const std::vector<int32_t>& samples = Data(large);
    double secs = 0;
    std::vector<uint8_t> out;
    out.reserve(samples.size() * 4 + kRecLen);
    for (auto _ : state) {
        out.clear();
        MSRecord* msr = PeerRecord(samples);
        secs += Seconds([&] {
            int64_t packed = 0;
            msr_pack(msr, Collect, &out, &packed, 1, 0);
        });
        msr->datasamples = nullptr;
        msr_free(&msr);
        benchmark::DoNotOptimize(out.data());
    }
    Finish(state, secs, large ? "encode large" : "encode small", true);
}

void EncodeOurs(benchmark::State& state, bool large) {
    const std::vector<int32_t>& samples = Data(large);
    TQDBHeader h;
    h.DiscrFreq = 100;
    h.StartTime = {2024, 1, 1, 0, 0, 0, 0};
    h.ChannelCount = 1;
    TMiniSeedFixed fixed = FillMiniSeedHeader(h, 0);
    fixed.BlocketteCount = 1;
    fixed.DataOffset = kSteim1DataOffset;
    TBlockette1000 b1000;
    b1000.Encoding = 10;
    b1000.LengthExp = 12;
    // At worst one sample per word: 943 samples in a record.
    std::vector<uint8_t> out((samples.size() / 900 + 2) * kRecLen);
    double secs = 0;
    for (auto _ : state) {
        secs += Seconds([&] {
            size_t at = 0, pos = 0;
            int32_t seq = 1;
            while (pos < samples.size()) {
                uint8_t* rec = out.data() + at;
                int bytes = 0;
                const int n = static_cast<int>(std::min<size_t>(samples.size() - pos, kSteim1FrameBytes));
                const int k = EncodeSteim1(samples.data() + pos, n, true, bytes, 0, kSteim1FrameBytes, rec + 64);
                std::memset(rec + 64 + bytes, 0, static_cast<size_t>(kSteim1FrameBytes - bytes));
                fixed.SampleCount = static_cast<uint16_t>(k);
                SetMiniSeedStartTime(fixed, h, static_cast<int64_t>(pos));
                SetMiniSeedSequence(fixed, seq);
                seq = NextMiniSeedSequence(seq);
                EncodeMiniSeedFixed(fixed, true, rec);
                EncodeBlockette1000(b1000, true, rec + 48);
                std::memset(rec + 56, 0, 8);
                pos += static_cast<size_t>(k);
                at += kRecLen;
            }
            benchmark::DoNotOptimize(out.data());
        });
    }
    Finish(state, secs, large ? "encode large" : "encode small", false);
}

// ---- conversion of a large record ----

QString Folder() {
    for (const char* var : {"ZELVO_BENCH_DIR", "ZELVO_TEST_TMP"})
        if (const char* v = std::getenv(var); v && *v) return QString::fromLocal8Bit(v);
    return QDir::tempPath();
}

constexpr int kChannels = 8;

struct Source {
    QString qdb;
    int64_t size = 0;
};

void WriteAll(int fd, const uint8_t* p, size_t n) {
    while (n > 0) {
        const ssize_t r = ::write(fd, p, n);
        if (r <= 0) std::abort();
        p += r;
        n -= static_cast<size_t>(r);
    }
}

// Eight channels of 32-bit counts: noise of a few counts around a slow wave, as a quiet
// station records.
const Source& GetSource() {
    static const Source s = [] {
        Source r;
        int64_t mb = 1024;
        if (const char* v = std::getenv("ZELVO_BENCH_MSEED_MB")) mb = std::max<int64_t>(1, std::atoll(v));
        if (std::getenv("ZELVO_BENCH_SMOKE")) mb = 16;
        const int64_t samples = ((mb << 20) - 256 - kChannels * 4) / (kChannels * 4);
        TQDBHeader h;
        SetHeaderIdText(h, 5, 7);
        h.StationNum = 12;
        h.StartTime = {24, 1, 1, 0, 0, 0, 0};
        h.DiscrFreq = 100;
        h.Att = 1000;
        h.Mul = 1;
        h.ChannelCount = kChannels;
        h.Length = static_cast<int32_t>(samples);
        h.DataType = 1;
        h.ChannelAtt.fill(1000);
        r.qdb = Folder() + QStringLiteral("/bench_mseed.qdb");
        const int fd = ::open(QFile::encodeName(r.qdb).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        std::vector<uint8_t> b(256);
        EncodeHeader(h, b.data());
        WriteAll(fd, b.data(), b.size());
        std::mt19937 gen(7);
        std::uniform_int_distribution<int> d(-3, 3);
        std::vector<int32_t> piece(1 << 20);
        for (int ch = 0; ch < kChannels; ++ch) {
            const uint8_t prefix[4] = {0, 0, 0, 0};
            WriteAll(fd, prefix, 4);
            int32_t x = 0;
            for (int64_t at = 0; at < samples; at += static_cast<int64_t>(piece.size())) {
                const size_t n = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(piece.size()), samples - at));
                for (size_t i = 0; i < n; ++i) {
                    x += d(gen);
                    piece[i] = x + static_cast<int32_t>(((at + static_cast<int64_t>(i)) / 50) % 40);
                }
                WriteAll(fd, reinterpret_cast<const uint8_t*>(piece.data()), n * 4);
            }
        }
        ::close(fd);
        r.size = QFile(r.qdb).size();
        std::atexit([] { QFile::remove(Folder() + QStringLiteral("/bench_mseed.qdb")); });
        return r;
    }();
    return s;
}

double PlainCopy(const QString& from, const QString& to) {
    return Seconds([&] {
        const int in = ::open(QFile::encodeName(from).constData(), O_RDONLY | O_CLOEXEC);
        const int out = ::open(QFile::encodeName(to).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        std::vector<uint8_t> buf(1 << 20);
        for (;;) {
            const ssize_t r = ::read(in, buf.data(), buf.size());
            if (r <= 0) break;
            WriteAll(out, buf.data(), static_cast<size_t>(r));
        }
        ::close(in);
        ::close(out);
    });
}

// Each iteration copies the file and then converts it, one right after the other, so both
// see the same machine and the same page cache.
void ConvertSteim1(benchmark::State& state) {
    const Source& s = GetSource();
    const QString copy = Folder() + QStringLiteral("/bench_mseed_copy.qdb");
    const QString dest = Folder() + QStringLiteral("/bench_mseed.mseed");
    double copySecs = 0, convSecs = 0;
    int64_t out = 0;
    for (auto _ : state) {
        copySecs += PlainCopy(s.qdb, copy);
        const double t = Seconds([&] {
            const TMiniSeedResult r = ConvertToMiniSeedSteim1(s.qdb, dest);
            if (!r.ok) std::abort();
            out = 0;
            for (const QString& f : r.files) out += QFile(f).size();
        });
        convSecs += t;
        state.SetIterationTime(t);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * s.size);
    state.counters["vs_copy"] = convSecs > 0 ? copySecs / convSecs : 0;
    state.counters["out_MB"] = static_cast<double>(out) / (1 << 20);
    QFile::remove(copy);
    for (const QString& f : MiniSeedSteim1FileNames(dest, kChannels)) QFile::remove(f);
}

}  // namespace

BENCHMARK_CAPTURE(DecodePeer, small, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(DecodeOurs, small, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(DecodePeer, large, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(DecodeOurs, large, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(EncodePeer, small, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(EncodeOurs, small, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(EncodePeer, large, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(EncodeOurs, large, true)->Unit(benchmark::kMillisecond);
BENCHMARK(ConvertSteim1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);

BENCHMARK_MAIN();
