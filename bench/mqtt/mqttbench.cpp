// Publishing of the real program (its window on the offscreen platform, the
// real publisher and outbox) to Debian's mosquitto on 127.0.0.1, against the
// simulator with a new weight in every frame; a libmosquitto subscriber of
// the benchmark's own and an inotify watch on the working folder take their
// times on the simulator's clock (CLOCK_MONOTONIC):
//  - a live frame's ETX to the subscriber's receipt of its weight message;
//  - a journal row written by a Print (QAN.csv changed) to its "sent" row in
//    the outbox, written when the PUBACK came;
//  - the program's CPU at 10 frames/s with publishing on and off, turn by
//    turn, each turn a new start of the program, a Print every 3 s in both;
//  - frames missed by the display at the line's maximum rate, publishing on;
//  - N messages left waiting in the outbox, the broker down at the start:
//    from the broker's "online" (the connection made) to the last "sent".
//
//   qan-bench-mqtt [--seconds S] [--turns N] [--max S] [--waiting N] [--tls] [--tool PATH]
//     N turns (3) of S seconds (30) on and off, S seconds (30) at the
//     maximum rate, N messages (10000) waiting; --tls: the program reaches
//     the broker with TLS (a CA and a certificate for "localhost" made with
//     openssl), the subscriber stays plain.
//   QAN_BENCH_KEEP=1 leaves the run's folder (the broker's log, the program's
//   lines); QAN_BENCH_HOOK=COMMAND runs COMMAND PID once the program with the
//   messages waiting has started (perf record -p, say).
#include <mosquitto.h>
#include <signal.h>
#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench/endpoint/socket.h"
#include "bench/figures.h"
#include "core/outbox.h"
#include "mqtt/messages.h"
#include "mqtt/outbox.h"
#include "tests/port/scalesim_process.h"

namespace {

using qan::bench::cpuseconds;
using qan::bench::loadaverage;
using qan::bench::monotonic;
using qan::bench::Nanos;
using qan::bench::percentile;
namespace fs = std::filesystem;

constexpr Nanos second = 1'000'000'000LL;
constexpr const char* prefix = "bench";

struct Arguments {
    double seconds = 30;
    int turns = 3;
    double maxrate = 30;
    int waiting = 10000;
    bool tls = false;
    std::string tool = QAN_TOOL;
};

Arguments parse(int argc, char** argv) {
    Arguments arguments;
    for (int i = 1; i < argc; ++i) {
        const std::string name = argv[i];
        if (name == "--tls") {
            arguments.tls = true;
            continue;
        }
        if (i + 1 >= argc) throw std::runtime_error("no value for " + name);
        const std::string value = argv[++i];
        if (name == "--seconds")
            arguments.seconds = std::stod(value);
        else if (name == "--turns")
            arguments.turns = std::stoi(value);
        else if (name == "--max")
            arguments.maxrate = std::stod(value);
        else if (name == "--waiting")
            arguments.waiting = std::stoi(value);
        else if (name == "--tool")
            arguments.tool = fs::absolute(value).string();
        else
            throw std::runtime_error("unknown option " + name);
    }
    return arguments;
}

void writetext(const fs::path& path, const std::string& text) {
    std::ofstream file(path, std::ios::binary);
    file << text;
    file.close();
    if (!file) throw std::runtime_error("cannot write " + path.string());
}

pid_t spawn(const std::vector<std::string>& command, const fs::path& folder, const fs::path& output) {
    // What the child's stdout holds unwritten would be written twice.
    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid == 0) {
        if (chdir(folder.c_str()) != 0) _exit(127);
        std::FILE* out = std::freopen(output.c_str(), "a", stdout);
        if (!out || dup2(STDOUT_FILENO, STDERR_FILENO) < 0) _exit(127);
        close_range(3, ~0U, 0);
        std::vector<char*> argv;
        for (const std::string& part : command) argv.push_back(const_cast<char*>(part.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    if (pid < 0) throw std::runtime_error("fork");
    return pid;
}

// SIGTERM, then SIGKILL after 10 s; true when it ended by itself with status 0.
bool endprocess(pid_t pid) {
    kill(pid, SIGTERM);
    int status = 0;
    for (int i = 0; i < 100; ++i) {
        if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) && WEXITSTATUS(status) == 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return false;
}

// Debian's mosquitto with a plain listener for the subscriber (and the
// program without TLS) and, with TLS, one for "localhost".
class Broker {
public:
    Broker(const fs::path& folder, bool tls) : folder_(folder), plain_(qan::bench::freeport()) {
        // As root it would run as the user "mosquitto", who cannot read the folder.
        const passwd* user = getpwuid(getuid());
        if (!user) throw std::runtime_error("no user name");
        std::string conf = "user " + std::string(user->pw_name) + "\npersistence false\nlog_dest file " +
                           (folder / "mosquitto.log").string() +
                           "\nper_listener_settings true\nmax_queued_messages 0\n"
                           "listener " +
                           std::to_string(plain_) + " 127.0.0.1\nallow_anonymous true\n";
        if (tls) {
            secure_ = qan::bench::freeport();
            const std::string f = folder.string();
            const std::string make =
                "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=bench-ca -keyout " + f + "/ca.key -out " +
                f + "/ca.pem && openssl req -newkey rsa:2048 -nodes -subj /CN=localhost -keyout " + f +
                "/server.key -out " + f + "/server.csr && printf 'subjectAltName=DNS:localhost\\n' >" + f +
                "/server.ext && openssl x509 -req -in " + f + "/server.csr -CA " + f + "/ca.pem -CAkey " + f +
                "/ca.key -CAcreateserial -days 2 -extfile " + f + "/server.ext -out " + f + "/server.pem";
            if (std::system(("(" + make + ") >" + f + "/openssl.log 2>&1").c_str()) != 0)
                throw std::runtime_error("openssl made no certificate: see " + f + "/openssl.log");
            conf += "listener " + std::to_string(secure_) + " 127.0.0.1\nallow_anonymous true\ncafile " + f +
                    "/ca.pem\ncertfile " + f + "/server.pem\nkeyfile " + f + "/server.key\n";
        }
        writetext(folder / "mosquitto.conf", conf);
    }
    ~Broker() { stop(); }
    Broker(const Broker&) = delete;
    Broker& operator=(const Broker&) = delete;

    void start() {
        pid_ = spawn({"mosquitto", "-c", (folder_ / "mosquitto.conf").string()}, folder_, folder_ / "mosquitto.out");
        for (const Nanos until = monotonic() + 10 * second; monotonic() < until;) {
            if (const int fd = qan::bench::connectto(secure_ ? secure_ : plain_, true); fd >= 0) {
                ::close(fd);
                if (const int other = qan::bench::connectto(plain_, true); other >= 0) {
                    ::close(other);
                    return;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        throw std::runtime_error("mosquitto does not listen: see " + folder_.string());
    }
    void stop() {
        if (pid_ > 0) endprocess(pid_);
        pid_ = -1;
    }
    std::uint16_t plain() const { return plain_; }
    // Where the program connects.
    std::uint16_t port() const { return secure_ ? secure_ : plain_; }
    bool tls() const { return secure_ != 0; }
    fs::path ca() const { return folder_ / "ca.pem"; }

private:
    fs::path folder_;
    std::uint16_t plain_, secure_ = 0;
    pid_t pid_ = -1;
};

struct Received {
    Nanos at;
    std::string topic, payload;
    bool retained;
};

// Everything under the prefix at QoS 1, each message stamped as it arrives.
class Subscriber {
public:
    explicit Subscriber(std::uint16_t port) {
        m_ = mosquitto_new(("bench-sub-" + std::to_string(getpid())).c_str(), true, this);
        if (!m_) throw std::runtime_error("mosquitto_new");
        mosquitto_connect_callback_set(m_, [](mosquitto* m, void* self, int rc) {
            if (rc == 0) mosquitto_subscribe(m, nullptr, (std::string(prefix) + "/#").c_str(), 1);
            static_cast<void>(self);
        });
        mosquitto_subscribe_callback_set(m_, [](mosquitto*, void* self, int, int, const int*) {
            static_cast<Subscriber*>(self)->subscribed = true;
        });
        mosquitto_message_callback_set(m_, [](mosquitto*, void* self, const mosquitto_message* message) {
            const Nanos at = monotonic();
            auto& me = *static_cast<Subscriber*>(self);
            const std::lock_guard lock(me.mutex_);
            me.received_.push_back(
                {at, message->topic,
                 std::string(static_cast<const char*>(message->payload), static_cast<std::size_t>(message->payloadlen)),
                 message->retain});
        });
        if (mosquitto_connect(m_, "127.0.0.1", port, 30) != MOSQ_ERR_SUCCESS ||
            mosquitto_loop_start(m_) != MOSQ_ERR_SUCCESS)
            throw std::runtime_error("the subscriber cannot connect");
        for (const Nanos until = monotonic() + 10 * second; !subscribed;
             std::this_thread::sleep_for(std::chrono::milliseconds(1)))
            if (monotonic() > until) throw std::runtime_error("the subscriber did not subscribe");
    }
    ~Subscriber() {
        mosquitto_disconnect(m_);
        mosquitto_loop_stop(m_, true);
        mosquitto_destroy(m_);
    }
    Subscriber(const Subscriber&) = delete;
    Subscriber& operator=(const Subscriber&) = delete;

    std::vector<Received> received() {
        const std::lock_guard lock(mutex_);
        return received_;
    }
    std::atomic<bool> subscribed{false};

private:
    mosquitto* m_ = nullptr;
    std::mutex mutex_;
    std::vector<Received> received_;
};

// The working folder watched: each change of the journal, and each row of
// the outbox as it is written, stamped when the watch wakes for it.
class FolderWatch {
public:
    explicit FolderWatch(const fs::path& folder) : folder_(folder) {
        fd_ = inotify_init1(IN_CLOEXEC);
        if (fd_ < 0 || inotify_add_watch(fd_, folder.c_str(), IN_MODIFY | IN_MOVED_TO | IN_CREATE) < 0)
            throw std::runtime_error("inotify");
        thread_ = std::thread([this] { watch(); });
    }
    ~FolderWatch() {
        stop_ = true;
        thread_.join();
        if (outbox_ >= 0) ::close(outbox_);
        ::close(fd_);
    }
    FolderWatch(const FolderWatch&) = delete;
    FolderWatch& operator=(const FolderWatch&) = delete;

    std::vector<Nanos> journal() {
        const std::lock_guard lock(mutex_);
        return journal_;
    }
    std::vector<Nanos> sent() {
        const std::lock_guard lock(mutex_);
        return sent_;
    }
    // Messages the outbox holds that no "sent" or "void" row has settled,
    // and when that count last changed.
    std::pair<long, Nanos> waiting() {
        const std::lock_guard lock(mutex_);
        return {waiting_, changed_};
    }

private:
    void watch() {
        alignas(inotify_event) char buffer[64 * 1024];
        while (!stop_) {
            pollfd in{fd_, POLLIN, 0};
            if (poll(&in, 1, 50) <= 0) continue;
            const ssize_t length = ::read(fd_, buffer, sizeof buffer);
            const Nanos at = monotonic();
            for (ssize_t at_ = 0; at_ < length;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at_);
                at_ += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
                const std::string name = event->len ? event->name : "";
                const std::lock_guard lock(mutex_);
                if (name == "QAN.csv" && (event->mask & IN_MODIFY)) journal_.push_back(at);
                if (name != qan::outboxfile) continue;
                // A rewrite puts a new file in place: read it from its start.
                if ((event->mask & (IN_MOVED_TO | IN_CREATE)) || outbox_ < 0) reopen();
                readoutbox(at);
            }
        }
    }
    void reopen() {
        if (outbox_ >= 0) ::close(outbox_);
        outbox_ = ::open((folder_ / qan::outboxfile).c_str(), O_RDONLY | O_CLOEXEC);
        pending_.clear();
        waiting_ = 0;
    }
    void readoutbox(Nanos at) {
        if (outbox_ < 0) return;
        char bytes[64 * 1024];
        for (ssize_t count; (count = ::read(outbox_, bytes, sizeof bytes)) > 0;) pending_.append(bytes, count);
        for (std::size_t end; (end = pending_.find("\r\n")) != std::string::npos; pending_.erase(0, end + 2)) {
            if (pending_.rfind("\"message\"", 0) == 0) ++waiting_;
            const bool sent = pending_.rfind("\"sent\"", 0) == 0;
            if (sent || pending_.rfind("\"void\"", 0) == 0) --waiting_;
            if (sent) sent_.push_back(at);
            changed_ = at;
        }
    }

    fs::path folder_;
    int fd_ = -1, outbox_ = -1;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    std::mutex mutex_;
    std::vector<Nanos> journal_, sent_;
    std::string pending_;
    long waiting_ = 0;
    Nanos changed_ = 0;
};

// The program in the working folder, its window offscreen, its settings
// naming the simulator's port and, publishing, the broker.
class Program {
public:
    Program(const std::string& tool, const fs::path& folder, const std::string& device, const Broker* broker)
        : output_(folder / "stdout") {
        std::string mqtt;
        if (broker) {
            mqtt = "<mqtthost>" + std::string(broker->tls() ? "localhost" : "127.0.0.1") + "</mqtthost><mqttport>" +
                   std::to_string(broker->port()) + "</mqttport><mqttprefix>" + prefix + "</mqttprefix>";
            mqtt += broker->tls() ? "<mqtttls>1</mqtttls><mqttca>" + broker->ca().string() + "</mqttca>"
                                  : "<mqtttls>0</mqtttls>";
        }
        writetext(folder / "qan-com.xml", "<settings><basic><language>en</language><unit>kg</unit><comport>" + device +
                                              "</comport><channel>01</channel><baudrate>9600</baudrate><folder>" +
                                              folder.string() + "</folder>" + mqtt +
                                              "</basic><extended/></settings>\n");
        from_ = fs::exists(output_) ? fs::file_size(output_) : 0;
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        pid_ = spawn({tool}, folder, output_);
    }
    ~Program() {
        if (pid_ > 0) stop();
    }
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    pid_t pid() const { return pid_; }
    bool stop() {
        const bool ended = endprocess(pid_);
        pid_ = -1;
        return ended;
    }
    // This run's diagnostic lines.
    std::vector<std::string> lines() const {
        std::ifstream file(output_);
        file.seekg(static_cast<std::streamoff>(from_));
        std::vector<std::string> out;
        for (std::string line; std::getline(file, line);) out.push_back(line);
        return out;
    }
    // Until a line begins with `text`.
    void await(const std::string& text, double seconds) const {
        for (const Nanos until = monotonic() + static_cast<Nanos>(seconds * 1e9); monotonic() < until;) {
            for (const std::string& line : lines())
                if (line.rfind(text, 0) == 0) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        throw std::runtime_error("the program wrote no line \"" + text + "\" in " + std::to_string(seconds) + " s");
    }
    // The weights of the display's "Weight: 123kg" lines.
    std::set<std::string> shown() const {
        std::set<std::string> weights;
        for (const std::string& line : lines())
            if (line.rfind("Weight: ", 0) == 0 && line.size() > 10) weights.insert(line.substr(8, line.size() - 10));
        return weights;
    }

private:
    fs::path output_;
    std::uintmax_t from_ = 0;
    pid_t pid_ = -1;
};

// The ETX stamps the simulator wrote: time, weight.
std::multimap<Nanos, std::string> etxstamps(const fs::path& path) {
    std::multimap<Nanos, std::string> etx;
    std::ifstream file(path);
    Nanos at = 0;
    for (std::string weight; file >> at >> weight;) etx.emplace(at, weight);
    return etx;
}

// The weight text of a weight message: {"weight":"123",...}.
std::string weightof(const std::string& payload) {
    const std::string key = "{\"weight\":\"";
    if (payload.rfind(key, 0) != 0) return "";
    const auto end = payload.find('"', key.size());
    return end == std::string::npos ? "" : payload.substr(key.size(), end - key.size());
}

bool endswith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

struct Turn {
    bool publishing = false;
    std::string load;
    double cpu = 0;
    std::size_t frames = 0, missedshown = 0, missedbroker = 0;
    std::vector<double> lags, printlags;
    std::size_t prints = 0;
};

// A run of the program: settled, then `seconds` measured with a Print every 3 s.
Turn measure(const Arguments& arguments, const fs::path& folder, qan::test::ScaleSim& sim, const fs::path& stamps,
             Broker* broker, Subscriber& subscriber, FolderWatch& watch, double seconds, bool prints) {
    Turn turn;
    turn.publishing = broker != nullptr;
    turn.load = loadaverage();
    Program program(arguments.tool, folder, sim.path(), broker);
    program.await("Weight: ", 20);
    if (broker) program.await("broker reached: ", 20);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const Nanos from = monotonic(), to = from + static_cast<Nanos>(seconds * 1e9);
    const double cpu0 = cpuseconds(program.pid());
    for (Nanos next = from + second; monotonic() < to;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (prints && monotonic() >= next && next + second < to) {
            sim.command("key print");
            next += 3 * second;
        }
    }
    turn.cpu = 100 * (cpuseconds(program.pid()) - cpu0) / seconds;
    // The last messages come in before the end.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    if (!program.stop()) std::printf("  the program did not end by itself on SIGTERM\n");
    const std::set<std::string> shown = program.shown();

    std::map<std::string, Nanos> arrived;
    for (const Received& r : subscriber.received())
        if (r.at >= from && endswith(r.topic, "/weight")) arrived.emplace(weightof(r.payload), r.at);
    const auto etx = etxstamps(stamps);
    for (auto it = etx.lower_bound(from); it != etx.end() && it->first < to - second / 20; ++it) {
        ++turn.frames;
        turn.missedshown += !shown.contains(it->second);
        if (!broker) continue;
        const auto found = arrived.find(it->second);
        if (found == arrived.end())
            ++turn.missedbroker;
        else
            turn.lags.push_back(static_cast<double>(found->second - it->first) / 1e6);
    }
    // Each journal row against the first "sent" written after it.
    const std::vector<Nanos> sent = watch.sent();
    for (const Nanos written : watch.journal()) {
        if (written < from || written >= to) continue;
        ++turn.prints;
        const auto after = std::lower_bound(sent.begin(), sent.end(), written);
        if (broker && after != sent.end() && *after < written + 5 * second)
            turn.printlags.push_back(static_cast<double>(*after - written) / 1e6);
    }
    return turn;
}

// `count` journal messages left waiting by an earlier run, through the real
// outbox.
void fillout(const fs::path& folder, int count) {
    qan::Outbox outbox;
    outbox.path = folder / qan::outboxfile;
    outbox.limit = 100000;
    qan::loadoutbox(outbox);
    const std::string run = "bench0000000000";
    for (int i = 1; i <= count; ++i) {
        const qan::Row row = {"04.01.2027", "12:00:00", "01", std::to_string(1000 + i), "kg", "B"};
        const std::string id = qan::messageid(run, static_cast<std::uint64_t>(i));
        if (!qan::queuemessage(outbox, {id, qan::topic(prefix, "01", "journal"),
                                        qan::journalmessage(id, static_cast<std::size_t>(i), row)}))
            throw std::runtime_error("the outbox took only " + std::to_string(i - 1) + " messages");
    }
}

void printfigure(const char* what, const std::vector<double>& lags, double target) {
    const double median = percentile(lags, 50);
    std::printf("  %s, %zu: median %.2f ms, 95 %% %.2f ms, worst %.2f ms  [%s: median at most %.0f ms]\n", what,
                lags.size(), median, percentile(lags, 95), percentile(lags, 100), median <= target ? "met" : "MISSED",
                target);
}

int run(const Arguments& arguments) {
    const fs::path folder = fs::temp_directory_path() / ("qan-bench-mqtt-" + std::to_string(getpid()));
    fs::create_directories(folder / "broker");
    struct Removed {
        fs::path path;
        ~Removed() {
            std::error_code ignored;
            if (!std::getenv("QAN_BENCH_KEEP")) fs::remove_all(path, ignored);
        }
    } removed{folder};
    fs::copy_file(fs::path(QAN_RUNDIR) / "qan.ico", folder / "qan.ico");
    const fs::path stamps = folder / "etx.txt";
    qan::test::ScaleSim sim({"--baud", "9600", "--rate", "10", "--pattern", "ramp", "--weight", "0", "--step", "1",
                             "--span", "900000", "--decimals", "0", "--timestamps", stamps.string()});
    Broker broker(folder / "broker", arguments.tls);
    broker.start();
    auto subscriber = std::make_unique<Subscriber>(broker.plain());
    FolderWatch watch(folder);
    bool met = true;

    std::printf("publishing of %s to mosquitto on 127.0.0.1 (%s), simulator at 9600 baud\n", arguments.tool.c_str(),
                broker.tls() ? "TLS" : "no TLS");
    std::printf("10 frames/s, %d turns of %.0f s publishing on and off, a Print every 3 s:\n", arguments.turns,
                arguments.seconds);
    std::vector<double> lags, printlags, oncpu, offcpu;
    std::size_t missed = 0, unpublished = 0, frames = 0;
    for (int t = 0; t < arguments.turns; ++t)
        for (const bool on : {true, false}) {
            const Turn turn = measure(arguments, folder, sim, stamps, on ? &broker : nullptr, *subscriber, watch,
                                      arguments.seconds, true);
            std::printf("  %-3s load %s: frames %zu, missed by the display %zu", on ? "on" : "off", turn.load.c_str(),
                        turn.frames, turn.missedshown);
            if (on)
                std::printf(
                    ", by the broker %zu; ETX -> weight message median %.2f ms, 95 %% %.2f ms; Prints %zu, "
                    "row -> sent median %.2f ms",
                    turn.missedbroker, percentile(turn.lags, 50), percentile(turn.lags, 95), turn.prints,
                    percentile(turn.printlags, 50));
            std::printf("; cpu %.2f %%\n", turn.cpu);
            fflush(stdout);
            missed += turn.missedshown;
            if (on) unpublished += turn.missedbroker, frames += turn.frames;
            lags.insert(lags.end(), turn.lags.begin(), turn.lags.end());
            printlags.insert(printlags.end(), turn.printlags.begin(), turn.printlags.end());
            (on ? oncpu : offcpu).push_back(turn.cpu);
        }
    printfigure("a frame's ETX -> its weight message at the subscriber", lags, 5);
    std::printf("  frames publishing on %zu, whose weight no message carried %zu\n", frames, unpublished);
    printfigure("a journal row written -> its \"sent\" (PUBACK)", printlags, 10);
    met = met && percentile(lags, 50) <= 5 && percentile(printlags, 50) <= 10;
    double more = 0;
    for (std::size_t i = 0; i < oncpu.size(); ++i) more += oncpu[i] - offcpu[i];
    more /= static_cast<double>(std::max<std::size_t>(oncpu.size(), 1));
    std::printf(
        "  cpu on %.2f %%, off %.2f %% (medians); on - off, mean of the turns' pairs: %+.2f points  [%s: within 0.5]\n",
        percentile(oncpu, 50), percentile(offcpu, 50), more, std::abs(more) <= 0.5 ? "met" : "MISSED");
    met = met && std::abs(more) <= 0.5;

    if (arguments.maxrate > 0) {
        sim.command("rate max");
        const Turn fast =
            measure(arguments, folder, sim, stamps, &broker, *subscriber, watch, arguments.maxrate, false);
        sim.command("rate 10");
        std::printf(
            "line maximum, %.0f s, publishing on, load %s: frames %zu (%.1f/s), missed by the display %zu  [%s: none]; "
            "weight messages for %zu of them (at most ten a second); cpu %.2f %%\n",
            arguments.maxrate, fast.load.c_str(), fast.frames, static_cast<double>(fast.frames) / arguments.maxrate,
            fast.missedshown, fast.missedshown + missed == 0 ? "met" : "MISSED", fast.frames - fast.missedbroker,
            fast.cpu);
        met = met && fast.missedshown + missed == 0;
    }

    // The broker is down when the program starts with the messages waiting.
    subscriber.reset();
    broker.stop();
    fillout(folder, arguments.waiting);
    {
        Program program(arguments.tool, folder, sim.path(), &broker);
        program.await("broker not reached: ", 20);
        if (const char* hook = std::getenv("QAN_BENCH_HOOK"))
            std::system((std::string(hook) + " " + std::to_string(program.pid()) + " &").c_str());
        broker.start();
        subscriber = std::make_unique<Subscriber>(broker.plain());
        const std::string load = loadaverage();
        Nanos online = 0, last = 0;
        std::set<std::string> ids;
        const Nanos until = monotonic() + 30 * second;
        for (; monotonic() < until; std::this_thread::sleep_for(std::chrono::milliseconds(5))) {
            for (const Received& r : subscriber->received())
                if (!online && !r.retained && r.topic == std::string(prefix) + "/status" && r.payload == "online")
                    online = r.at;
            const auto [waiting, changed] = watch.waiting();
            if (online && waiting == 0) {
                last = changed;
                break;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        for (const Received& r : subscriber->received())
            if (endswith(r.topic, "/journal")) ids.insert(r.payload.substr(0, r.payload.find(',')));
        program.stop();
        const double took = last && online ? static_cast<double>(last - online) / 1e9 : 0;
        std::printf("%d messages waiting, the broker started after the first failed try, load %s: ", arguments.waiting,
                    load.c_str());
        if (!last)
            std::printf("%ld still waiting after 30 s  [MISSED: all within 2 s]\n", watch.waiting().first);
        else
            std::printf(
                "all acknowledged %.3f s after the connection (\"online\" at the subscriber); %zu arrived  [%s: all within 2 s]\n",
                took, ids.size(), took <= 2 ? "met" : "MISSED");
        met = met && last && took <= 2;
    }
    return met ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        signal(SIGPIPE, SIG_IGN);
        mosquitto_lib_init();
        const int status = run(parse(argc, argv));
        mosquitto_lib_cleanup();
        return status;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "qan-bench-mqtt: %s\n", error.what());
        return 1;
    }
}
