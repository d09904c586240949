// Zelvo41WD stand-in: the watchdog's side of the shared memory, for tests and manual runs.
// Nothing here includes the program's code; names and layout are written from the tables.
//
//   memory     "/Zelvo41WDMem.<uid>" (POSIX shared memory, 0x400000 bytes, mode 0600)
//   semaphores "/Zelvo41WDSem1.<uid>" (channel 0), "/Zelvo41WDSem2.<uid>" (channel 1)
//   presence   an exclusive lock on "TZelvo41WDForm.live" in $XDG_RUNTIME_DIR (mode 0600),
//              held while it runs
//
// It logs every message it takes as one line "message <channel> <code> <text>" (text as
// the 8-bit bytes it found), counts heartbeats (code 1) and can pre-fill the restore state.
// The program starts it with its own arguments, so it takes its settings from the
// environment:
//   ZELVO_WD_LOG       file the lines go to (appended); "args ..." and "pid N" come first
//   ZELVO_WD_PAGES     page list to pre-fill: "17:udp,21:tcp,..." (entry i = item i), with
//                      the state-saved flag set
//   ZELVO_WD_PARAMS    the four restore parameters "a,b,c,d"
//   ZELVO_WD_LIFETIME  ends after this many milliseconds (default: on SIGTERM only)
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <semaphore.h>
#include <string>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr size_t kSize = 0x400000;
constexpr uint32_t kMagic = 0xA64141A6u;
constexpr size_t kOffCode = 16, kOffText = 20, kOffSaved = 1044, kOffCount = 1048, kOffPages = 1052;
constexpr size_t kEntry = 40, kMaxPages = 65536, kOffParams = kOffPages + kEntry * kMaxPages;

volatile std::sig_atomic_t g_stop = 0;
void OnSignal(int) { g_stop = 1; }

void Put32(uint8_t* p, int32_t v) {
    const auto u = static_cast<uint32_t>(v);
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(u >> (8 * i));
}
int32_t Get32(const uint8_t* p) {
    return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                                (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24));
}

FILE* g_log = nullptr;
void Log(const std::string& line) {
    if (!g_log)
        return;
    std::fprintf(g_log, "%s\n", line.c_str());
    std::fflush(g_log);
}

std::vector<std::string> Split(const std::string& s, char sep) {
    std::vector<std::string> out;
    size_t from = 0;
    while (from <= s.size()) {
        const size_t at = s.find(sep, from);
        out.push_back(s.substr(from, at == std::string::npos ? std::string::npos : at - from));
        if (at == std::string::npos)
            break;
        from = at + 1;
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (const char* log = std::getenv("ZELVO_WD_LOG"))
        g_log = std::fopen(log, "a");
    std::string args = "args";
    for (int i = 1; i < argc; ++i)
        args += std::string(" ") + argv[i];
    Log(args);
    Log("pid " + std::to_string(::getpid()));

    const std::string uid = std::to_string(::getuid());
    const std::string mem = "/Zelvo41WDMem." + uid;
    const int fd = ::shm_open(mem.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0 || st.st_uid != ::getuid()) {
        Log("error memory");
        return 1;
    }
    if (static_cast<size_t>(st.st_size) < kSize && ::ftruncate(fd, kSize) != 0) {
        Log("error memory size");
        return 1;
    }
    ::flock(fd, LOCK_SH);  // a holder, as the program is
    auto* m = static_cast<uint8_t*>(::mmap(nullptr, kSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0));
    if (m == MAP_FAILED) {
        Log("error map");
        return 1;
    }
    sem_t* sem[2];
    for (int i = 0; i < 2; ++i) {
        const std::string name = "/Zelvo41WDSem" + std::to_string(i + 1) + "." + uid;
        sem[i] = ::sem_open(name.c_str(), O_CREAT, 0600, 0);
        if (sem[i] == SEM_FAILED) {
            Log("error semaphore");
            return 1;
        }
    }
    if (static_cast<uint32_t>(Get32(m)) != kMagic) {
        Put32(m, static_cast<int32_t>(kMagic));
        Put32(m + kOffSaved, 0);
    }
    if (const char* pages = std::getenv("ZELVO_WD_PAGES")) {
        const auto items = Split(pages, ',');
        Put32(m + kOffCount, static_cast<int32_t>(items.size()));
        for (size_t i = 0; i < items.size() && i < kMaxPages; ++i) {
            const auto parts = Split(items[i], ':');
            uint8_t* e = m + kOffPages + i * kEntry;
            Put32(e, static_cast<int32_t>(std::strtol(parts[0].c_str(), nullptr, 10)));
            Put32(e + 4, parts.size() > 1 && parts[1] == "tcp" ? 1 : 0);
        }
        Put32(m + kOffSaved, -1);
    }
    if (const char* params = std::getenv("ZELVO_WD_PARAMS")) {
        const auto items = Split(params, ',');
        for (size_t k = 0; k < 4 && k < items.size(); ++k)
            Put32(m + kOffParams + 4 * k, static_cast<int32_t>(std::strtol(items[k].c_str(), nullptr, 10)));
    }

    // The presence file: the window the program looks for.
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    const std::string presence = std::string(runtime && *runtime ? runtime : "/tmp") + "/TZelvo41WDForm.live";
    const int pfd = ::open(presence.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (pfd < 0 || ::flock(pfd, LOCK_EX | LOCK_NB) != 0) {
        Log("error presence (another watchdog runs?)");
        return 1;
    }
    Log("ready");

    std::signal(SIGTERM, OnSignal);
    std::signal(SIGINT, OnSignal);
    const char* life = std::getenv("ZELVO_WD_LIFETIME");
    const long lifetimeMs = life ? std::strtol(life, nullptr, 10) : -1;
    timespec start{};
    ::clock_gettime(CLOCK_MONOTONIC, &start);
    long heartbeats = 0;
    while (!g_stop) {
        bool took = false;
        for (int ch = 0; ch < 2; ++ch) {
            if (::sem_trywait(sem[ch]) != 0)
                continue;
            took = true;
            const int32_t code = Get32(m + kOffCode);
            const char* text = reinterpret_cast<const char*>(m + kOffText);
            const size_t len = strnlen(text, 1024);
            if (code == 1)
                ++heartbeats;
            Log("message " + std::to_string(ch) + " " + std::to_string(code) + " " + std::string(text, len) +
                (code == 1 ? " [heartbeat " + std::to_string(heartbeats) + "]" : ""));
        }
        if (!took)
            ::usleep(5000);
        if (lifetimeMs >= 0) {
            timespec now{};
            ::clock_gettime(CLOCK_MONOTONIC, &now);
            if ((now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000 > lifetimeMs)
                break;
        }
    }
    Log("end watch=" + std::to_string(Get32(m + 8)) + " heartbeats=" + std::to_string(heartbeats));
    ::close(pfd);
    ::unlink(presence.c_str());
    return 0;
}
