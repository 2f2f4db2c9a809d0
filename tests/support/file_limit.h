// A full disk for one piece of a test: it runs in a child process in which
// no file can grow beyond a limit, so the write that crosses it is cut short.
// Windows has no such limit: a test that needs one starts with
// SKIP_WITHOUT_FILE_LIMIT() and is skipped there.
#pragma once

#ifdef _WIN32
#define SKIP_WITHOUT_FILE_LIMIT() GTEST_SKIP() << "no file-size limit on Windows"
#include <cstddef>
#include <functional>
#include <stdexcept>
#include <string>
namespace qan::test {
inline std::string withfilelimit(std::size_t, const std::function<std::string()>&) {
    throw std::logic_error("no file-size limit on Windows");
}
inline void liftfilelimit() {}
inline constexpr std::size_t nofilelimit = static_cast<std::size_t>(-1);
inline bool killedatfilelimit(std::size_t, const std::function<void()>&) {
    throw std::logic_error("no file-size limit on Windows");
}
}  // namespace qan::test
#else
#define SKIP_WITHOUT_FILE_LIMIT() static_cast<void>(0)

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <exception>
#include <functional>
#include <stdexcept>
#include <string>

namespace qan::test {

inline void setfilelimit(rlim_t limit) {
    rlimit current{};
    getrlimit(RLIMIT_FSIZE, &current);
    current.rlim_cur = limit == RLIM_INFINITY ? current.rlim_max : limit;
    if (setrlimit(RLIMIT_FSIZE, &current) != 0) throw std::runtime_error("setrlimit");
}

// For a child that runs as the program does, with no limit of its own.
inline constexpr rlim_t nofilelimit = RLIM_INFINITY;

// The child may lift the limit again, as when space is freed.
inline void liftfilelimit() { setfilelimit(RLIM_INFINITY); }

// Runs `body` in a child process; returns the text it returned.
inline std::string inchild(const std::function<std::string()>& body) {
    int channel[2];
    if (pipe(channel) != 0) throw std::runtime_error("pipe");
    const pid_t child = fork();
    if (child < 0) throw std::runtime_error("fork");
    if (child == 0) {
        close(channel[0]);
        std::string result;
        int status = 0;
        try {
            result = body();
        } catch (const std::exception& error) {
            result = std::string("unexpected exception: ") + error.what();
            status = 1;
        }
        for (std::size_t done = 0; done < result.size();) {
            const ssize_t written = write(channel[1], result.data() + done, result.size() - done);
            if (written <= 0) _exit(2);
            done += static_cast<std::size_t>(written);
        }
        _exit(status);
    }
    close(channel[1]);
    std::string result;
    char buffer[4096];
    for (ssize_t got; (got = read(channel[0], buffer, sizeof buffer)) > 0;)
        result.append(buffer, static_cast<std::size_t>(got));
    close(channel[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error("child failed: " + result);
    return result;
}

// Runs `body` in a child process whose files cannot grow beyond `limit`
// bytes; returns the text `body` returned.
inline std::string withfilelimit(rlim_t limit, const std::function<std::string()>& body) {
    return inchild([&] {
        // The write past the limit fails with EFBIG instead of killing the process.
        signal(SIGXFSZ, SIG_IGN);
        setfilelimit(limit);
        return body();
    });
}

// Runs `body` in a child process that the first write taking a file beyond
// `limit` bytes kills, as a kill or a power cut stops the program between
// two of its writes; true when it died so.
inline bool killedatfilelimit(rlim_t limit, const std::function<void()>& body) {
    const pid_t child = fork();
    if (child < 0) throw std::runtime_error("fork");
    if (child == 0) {
        const rlimit nocore{0, 0};
        setrlimit(RLIMIT_CORE, &nocore);
        signal(SIGXFSZ, SIG_DFL);
        try {
            setfilelimit(limit);
            body();
        } catch (const std::exception&) {
            _exit(1);
        }
        _exit(0);
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child) throw std::runtime_error("waitpid");
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ;
}

}  // namespace qan::test
#endif
