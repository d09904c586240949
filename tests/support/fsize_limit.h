#pragma once
// A real write fault for file tests: the body runs in a child process whose files cannot
// grow past a size limit (RLIMIT_FSIZE). SIGXFSZ is ignored there, so a write beyond the
// limit fails with EFBIG (or comes back short) as on a full disk, instead of killing the
// child. The rest of the suite keeps its own limits.

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

namespace ztest {

// Runs body under the limit; returns what body returned (empty for success, else what went
// wrong), or a text saying how the child ended when it did not return normally.
inline std::string WithFileSizeLimit(rlim_t limitBytes, const std::function<std::string()>& body) {
    int fds[2];
    if (::pipe(fds) != 0)
        return "pipe failed";
    const pid_t pid = ::fork();
    if (pid < 0)
        return "fork failed";
    if (pid == 0) {
        ::close(fds[0]);
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit lim{limitBytes, limitBytes};
        std::string out;
        if (::setrlimit(RLIMIT_FSIZE, &lim) != 0) {
            out = "setrlimit failed";
        } else {
            try {
                out = body();
            } catch (const std::exception& e) {
                out = std::string("uncaught exception: ") + e.what();
            } catch (...) {
                out = "uncaught exception";
            }
        }
        // The pipe is not a file: the size limit does not apply to it.
        const char* p = out.data();
        size_t left = out.size();
        while (left > 0) {
            const ssize_t n = ::write(fds[1], p, left);
            if (n <= 0)
                break;
            p += n;
            left -= static_cast<size_t>(n);
        }
        ::_exit(0);
    }
    ::close(fds[1]);
    std::string got;
    char buf[512];
    for (;;) {
        const ssize_t n = ::read(fds[0], buf, sizeof buf);
        if (n <= 0)
            break;
        got.append(buf, static_cast<size_t>(n));
    }
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return "child ended abnormally, status " + std::to_string(status) + "; " + got;
    return got;
}

}  // namespace ztest
