#pragma once
// Pseudo-terminal pairs for the serial tests: the port under test opens the terminal side
// by its path, the test works the master side. NullModem joins two pairs like a crossed
// cable, so two ports of the program can talk over real terminals.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace testsupport {

class PtyPair {
public:
    PtyPair() {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0)
            return;
        char name[128] = {};
        if (::ptsname_r(master_, name, sizeof name) == 0)
            path_ = name;
        // The master side is raw as well: no echo, no line editing, bytes as they come.
        termios t{};
        if (::tcgetattr(master_, &t) == 0) {
            ::cfmakeraw(&t);
            ::tcsetattr(master_, TCSANOW, &t);
        }
        // Keep the terminal side open once, so that the master never reads a hang-up
        // while the port under test is closed and opened again.
        hold_ = ::open(path_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
        if (hold_ >= 0 && ::tcgetattr(hold_, &t) == 0) {
            ::cfmakeraw(&t);
            ::tcsetattr(hold_, TCSANOW, &t);
        }
    }
    ~PtyPair() {
        if (hold_ >= 0)
            ::close(hold_);
        if (master_ >= 0)
            ::close(master_);
    }
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    bool Ok() const { return master_ >= 0 && !path_.empty(); }
    int Master() const { return master_; }
    const std::string& Path() const { return path_; }

    bool Write(const std::vector<uint8_t>& bytes) const {
        size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t w = ::write(master_, bytes.data() + done, bytes.size() - done);
            if (w <= 0)
                return false;
            done += static_cast<size_t>(w);
        }
        return true;
    }
    bool Write(const std::string& text) const { return Write(std::vector<uint8_t>(text.begin(), text.end())); }

    // Whatever arrives within ms (at least n bytes when n > 0: reading stops once n came).
    std::vector<uint8_t> Read(size_t n, int ms = 2000) const {
        std::vector<uint8_t> out;
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (n == 0 || out.size() < n) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                break;
            pollfd p{master_, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left.count())) <= 0)
                break;
            uint8_t buf[4096];
            const ssize_t r = ::read(master_, buf, n == 0 ? sizeof buf : std::min(sizeof buf, n - out.size()));
            if (r <= 0)
                break;
            out.insert(out.end(), buf, buf + r);
        }
        return out;
    }

private:
    int master_ = -1;
    int hold_ = -1;
    std::string path_;
};

// Copies every byte that one pair's port writes to the other pair's port, both ways.
class NullModem {
public:
    NullModem(PtyPair& a, PtyPair& b) : a_(a), b_(b), thread_([this] { Run(); }) {}
    ~NullModem() {
        stop_ = true;
        thread_.join();
    }
    uint64_t Bytes() const { return bytes_.load(); }

private:
    void Run() {
        while (!stop_) {
            pollfd p[2] = {{a_.Master(), POLLIN, 0}, {b_.Master(), POLLIN, 0}};
            if (::poll(p, 2, 20) <= 0)
                continue;
            for (int i = 0; i < 2; ++i) {
                if (!(p[i].revents & POLLIN))
                    continue;
                uint8_t buf[4096];
                const ssize_t r = ::read(p[i].fd, buf, sizeof buf);
                if (r > 0) {
                    bytes_ += static_cast<uint64_t>(r);
                    const int to = i == 0 ? b_.Master() : a_.Master();
                    ssize_t done = 0;
                    while (done < r) {
                        const ssize_t w = ::write(to, buf + done, static_cast<size_t>(r - done));
                        if (w <= 0)
                            break;
                        done += w;
                    }
                }
            }
        }
    }
    PtyPair& a_;
    PtyPair& b_;
    std::atomic<bool> stop_{false};
    std::atomic<uint64_t> bytes_{0};
    std::thread thread_;
};

}  // namespace testsupport
