// The Secret Service through libsecret, opened with dlopen on the first
// secret asked for: a run that never needs one loads neither it nor GLib.
// Its header gives the types only; nothing links it.
#include <libsecret/secret.h>

#include "platform/secret.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "platform/files.h"

namespace qan {

namespace {

// What the Secret Service gave: `answered` false when it could not be asked,
// `why` then says what stood in the way.
struct Answer {
    bool answered = false;
    std::optional<std::string> secret;
    std::string why;
};

class SecretService {
public:
    static const SecretService& get() {
        static const SecretService service;
        return service;
    }

    Answer lookup(const std::string& name) const {
        if (!loaded()) return {false, {}, why_};
        GError* error = nullptr;
        gchar* secret = lookup_(&schema_, nullptr, &error, "name", name.c_str(), nullptr);
        if (error) return {false, {}, failed(error)};
        if (!secret) return {true, {}, {}};
        Answer answer{true, std::string(secret), {}};
        free_(secret);
        return answer;
    }

    // Empty when stored (or removed).
    Answer store(const std::string& name, const std::string& value) const {
        if (!loaded()) return {false, {}, why_};
        GError* error = nullptr;
        if (value.empty()) {
            // False without an error: there was none to remove.
            clear_(&schema_, nullptr, &error, "name", name.c_str(), nullptr);
        } else {
            const std::string label = "QAN-Setup-Tool " + name;
            store_(&schema_, SECRET_COLLECTION_DEFAULT, label.c_str(), value.c_str(), nullptr, &error, "name",
                   name.c_str(), nullptr);
        }
        if (error) return {false, {}, failed(error)};
        return {true, {}, {}};
    }

private:
    SecretService() {
        schema_.name = "org.qan_scales.SetupTool";
        schema_.flags = SECRET_SCHEMA_NONE;
        schema_.attributes[0] = {"name", SECRET_SCHEMA_ATTRIBUTE_STRING};
        // Never closed: GLib's threads and types stay behind once started.
        void* library = dlopen("libsecret-1.so.0", RTLD_NOW | RTLD_LOCAL);
        if (!library) {
            const char* error = dlerror();
            why_ = std::string("libsecret cannot be loaded: ") + (error ? error : "unknown cause");
            return;
        }
        resolve(library, lookup_, "secret_password_lookup_sync");
        resolve(library, store_, "secret_password_store_sync");
        resolve(library, clear_, "secret_password_clear_sync");
        resolve(library, free_, "secret_password_free");
        // GLib comes with libsecret; the handle finds its symbols too.
        resolve(library, errorfree_, "g_error_free");
    }

    template <typename Function>
    void resolve(void* library, Function& function, const char* symbol) {
        function = reinterpret_cast<Function>(dlsym(library, symbol));
        if (!function && why_.empty()) why_ = std::string("libsecret lacks ") + symbol;
    }

    bool loaded() const { return why_.empty(); }

    std::string failed(GError* error) const {
        std::string why = error->message ? error->message : "unknown cause";
        errorfree_(error);
        return "the Secret Service failed: " + why;
    }

    SecretSchema schema_{};
    std::string why_;
    decltype(&secret_password_lookup_sync) lookup_ = nullptr;
    decltype(&secret_password_store_sync) store_ = nullptr;
    decltype(&secret_password_clear_sync) clear_ = nullptr;
    decltype(&secret_password_free) free_ = nullptr;
    decltype(&g_error_free) errorfree_ = nullptr;
};

// Far more than any password.
constexpr std::size_t secretlimit = 64 << 10;

std::string shownfile(const std::string& file) { return "the password file '" + displaytext(file) + "'"; }

// Why a file at the name is not fit to hold a secret; empty when it is.
std::string unfit(const struct stat& status) {
    if (!S_ISREG(status.st_mode)) return "is not a regular file";
    if (status.st_uid != ::geteuid()) return "belongs to another user";
    if ((status.st_mode & 077) != 0) return "may be read or written by others than its owner (chmod 600 it)";
    return {};
}

// The secret in `file`; nothing when there is no file, and then `problem`
// stays empty: none stored.
std::optional<std::string> readownfile(const std::string& file, std::string& problem) {
    // No following a link: its target could be anyone's; no waiting at a FIFO.
    const int fd = ::open(utf8path(file).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        if (error == ENOENT) return std::nullopt;
        problem = shownfile(file) + (error == ELOOP ? " is a symbolic link"
                                                    : " cannot be opened: " + std::generic_category().message(error));
        return std::nullopt;
    }
    struct stat status {};
    std::string bytes;
    std::string why;
    if (::fstat(fd, &status) != 0) {
        why = "cannot be examined: " + std::generic_category().message(errno);
    } else if (why = unfit(status); why.empty()) {
        char buffer[4096];
        for (;;) {
            const ssize_t got = ::read(fd, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) {
                why = "cannot be read: " + std::generic_category().message(errno);
                break;
            }
            if (got == 0) break;
            bytes.append(buffer, static_cast<std::size_t>(got));
            if (bytes.size() > secretlimit) {
                why = "is too large for a password";
                break;
            }
        }
    }
    if (::close(fd) != 0 && why.empty()) why = "cannot be read: " + std::generic_category().message(errno);
    if (!why.empty()) {
        problem = shownfile(file) + " " + why;
        return std::nullopt;
    }
    // A file written by hand often ends in a line end; a password never does.
    if (bytes.ends_with('\n')) bytes.pop_back();
    if (bytes.ends_with('\r')) bytes.pop_back();
    if (bytes.empty()) return std::nullopt;
    return bytes;
}

void writeownfile(const std::string& file, const std::string& value) {
    const std::filesystem::path path = utf8path(file);
    // What stands at the name is replaced only when it is the secret's own file.
    struct stat status {};
    if (::lstat(path.c_str(), &status) == 0) {
        if (S_ISLNK(status.st_mode)) throw std::runtime_error(shownfile(file) + " is a symbolic link");
        // Open to others is no reason to refuse: the new file is the owner's alone.
        status.st_mode &= ~static_cast<mode_t>(077);
        if (const std::string why = unfit(status); !why.empty()) throw std::runtime_error(shownfile(file) + " " + why);
    } else if (errno != ENOENT) {
        throw std::system_error(errno, std::generic_category(), shownfile(file) + " cannot be examined");
    }
    if (value.empty()) {
        if (!removefile(path)) throw std::runtime_error(shownfile(file) + " cannot be removed");
        return;
    }
    replacefile(path, value, true);
}

}  // namespace

std::optional<std::string> readsecret(const std::string& name, std::string& problem, const std::string& fallbackfile) {
    problem.clear();
    Answer answer = SecretService::get().lookup(name);
    if (answer.answered) return answer.secret;
    if (fallbackfile.empty()) {
        problem = "no Secret Service (" + answer.why + ") and no password file set";
        return std::nullopt;
    }
    std::optional<std::string> secret = readownfile(fallbackfile, problem);
    if (!problem.empty()) problem += " (no Secret Service: " + answer.why + ")";
    return secret;
}

void writesecret(const std::string& name, const std::string& value, const std::string& fallbackfile) {
    const Answer answer = SecretService::get().store(name, value);
    if (answer.answered) return;
    if (fallbackfile.empty())
        throw std::runtime_error("no Secret Service (" + answer.why + ") and no password file set");
    try {
        writeownfile(fallbackfile, value);
    } catch (const std::exception& error) {
        throw std::runtime_error(std::string(error.what()) + " (no Secret Service: " + answer.why + ")");
    }
}

}  // namespace qan
