// The scale simulator as a child process on a fresh pty: its device path,
// its log, and commands sent to its standard input.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace qan::test {

class ScaleSim {
public:
    explicit ScaleSim(std::vector<std::string> arguments = {}) {
        folder_ = std::filesystem::temp_directory_path() /
                  ("qan-scalesim-" + std::to_string(getpid()) + "-" + std::to_string(++count()));
        std::filesystem::create_directories(folder_);
        logpath_ = (folder_ / "sim.log").string();
        arguments.insert(arguments.begin(), {QAN_SCALESIM, "--stdin", "--log", logpath_});
        int in[2], out[2];
        if (pipe(in) != 0 || pipe(out) != 0) throw std::runtime_error("pipe");
        pid_ = fork();
        if (pid_ == 0) {
            dup2(in[0], STDIN_FILENO);
            dup2(out[1], STDOUT_FILENO);
            close_range(3, ~0U, 0);
            std::vector<char*> argv;
            for (auto& argument : arguments) argv.push_back(argument.data());
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        input_ = in[1];
        output_ = fdopen(out[0], "r");
        char line[256] = {};
        if (!output_ || !fgets(line, sizeof line, output_)) throw std::runtime_error("scalesim did not start");
        path_ = line;
        while (!path_.empty() && path_.back() == '\n') path_.pop_back();
    }
    ~ScaleSim() {
        close(input_);
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
        if (output_) fclose(output_);
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    ScaleSim(const ScaleSim&) = delete;
    ScaleSim& operator=(const ScaleSim&) = delete;

    const std::string& path() const { return path_; }
    const std::filesystem::path& folder() const { return folder_; }
    pid_t pid() const { return pid_; }

    void command(const std::string& line) {
        const std::string text = line + "\n";
        if (::write(input_, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
            throw std::runtime_error("scalesim command");
    }

    // The log lines without their time stamps.
    std::vector<std::string> log() const {
        std::vector<std::string> lines;
        std::ifstream file(logpath_);
        for (std::string line; std::getline(file, line);) {
            const auto text = line.find_first_not_of(' ');
            const auto blank = line.find(' ', text);
            lines.push_back(blank == std::string::npos ? "" : line.substr(blank + 1));
        }
        return lines;
    }
    int count(const std::string& text) const {
        int found = 0;
        for (const auto& line : log()) found += line.find(text) != std::string::npos;
        return found;
    }
    // Waits (at most a few seconds, for a slow machine) until the log holds
    // `text` `times` times; true when it does.
    bool awaitlog(const std::string& text, int times = 1) const {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (count(text) < times) {
            if (std::chrono::steady_clock::now() > until) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    }

private:
    static int& count() {
        static int made = 0;
        return made;
    }
    pid_t pid_ = -1;
    int input_ = -1;
    std::FILE* output_ = nullptr;
    std::string path_, logpath_;
    std::filesystem::path folder_;
};

}  // namespace qan::test
