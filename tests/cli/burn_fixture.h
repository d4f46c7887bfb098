#pragma once
// tavrin-cli's writing commands run against virtual recorders: a scratch folder
// with one recorder, trees of files to burn, the disc read back, and a program
// run as a child whose output is read while it runs (Ctrl-C, a kill, another
// program started meanwhile).

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "recorders/virtual/disc_store.h"
#include "recorders/virtual/recorder.h"
#include "tests/cli/cli_fixture.h"
#include "tests/support/test_tools.h"

extern char** environ;

namespace tavrin::test {

namespace fs = std::filesystem;

inline constexpr std::size_t kBlock = 2048;
// How long a child may keep the test waiting for its next output at most; it
// answers in far less, so reaching this is a hang.
inline constexpr int kOutputTimeoutMs = 60000;

// File contents that differ from file to file and from block to block.
inline std::string Pattern(std::size_t size, unsigned seed) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(seed + i * 13 + i / kBlock);
    return bytes;
}

inline void MakeFile(const fs::path& path, std::size_t size, unsigned seed) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << Pattern(size, seed);
}

inline std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline bool AllZero(std::string_view bytes) {
    return std::all_of(bytes.begin(), bytes.end(), [](char c) { return c == '\0'; });
}

// A shell command line that ends by exec-ing the program, so the child's pid is
// the program's own. Ctrl-C is at its default in the child even when the test runs
// with it ignored. Standard output and standard error come through one pipe.
class Child {
public:
    // On a terminal: its output goes to a pseudo-terminal instead of a pipe.
    explicit Child(const std::string& line, bool terminal = false) {
        int fds[2];
        if (terminal ? ::openpty(&fds[0], &fds[1], nullptr, nullptr, nullptr) != 0 : ::pipe2(fds, O_CLOEXEC) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDERR_FILENO);
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        sigset_t defaults;
        sigemptyset(&defaults);
        sigaddset(&defaults, SIGINT);
        posix_spawnattr_setsigdefault(&attributes, &defaults);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
        const char* argv[] = {"/bin/sh", "-c", line.c_str(), nullptr};
        if (::posix_spawn(&pid_, "/bin/sh", &actions, &attributes, const_cast<char**>(argv), environ) != 0) pid_ = -1;
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        out_ = fds[0];
    }
    ~Child() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (out_ >= 0) ::close(out_);
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    bool Started() const { return pid_ > 0 && out_ >= 0; }
    const std::string& Output() const { return output_; }

    // Reads until the output holds `text`; false at the end of the output.
    bool ReadUntil(const std::string& text) {
        while (output_.find(text) == std::string::npos) {
            if (!ReadMore()) return false;
        }
        return true;
    }
    void Interrupt() const { ::kill(pid_, SIGINT); }
    // Ends the program at once, as a power cut or kill -9 would.
    void Kill() const { ::kill(pid_, SIGKILL); }
    // Whether the program has ended, without waiting for it.
    bool Ended() {
        if (pid_ <= 0) return true;
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) != pid_) return false;
        pid_ = -1;
        exit_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return true;
    }
    // Reads the rest of the output and returns the exit status (-1 when killed).
    int Wait() {
        while (ReadMore()) {
        }
        if (pid_ > 0) {
            int status = 0;
            if (::waitpid(pid_, &status, 0) != pid_) return -1;
            pid_ = -1;
            exit_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        return exit_;
    }

private:
    bool ReadMore() {
        pollfd ready{out_, POLLIN, 0};
        if (::poll(&ready, 1, kOutputTimeoutMs) <= 0) return false;
        char chunk[4096];
        const ssize_t n = ::read(out_, chunk, sizeof chunk);
        if (n <= 0) return false;
        output_.append(chunk, static_cast<std::size_t>(n));
        return true;
    }

    pid_t pid_ = -1;
    int out_ = -1;
    int exit_ = -1;
    std::string output_;
};

// Polls `done` every 10 ms for at most `limit`; true once it holds.
inline bool PollUntil(const std::function<bool()>& done,
                      std::chrono::milliseconds limit = std::chrono::milliseconds(kOutputTimeoutMs)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

class CliBurn : public CliTest {
protected:
    void SetUp() override {
        CliTest::SetUp();
        if (HasFatalFailure()) return;
        verifier_ = TestTool("verify-iso");
        disc_ = root_ / "disc";
    }

    // One virtual recorder holding a blank disc of `media` (created on first use),
    // with extra configuration lines.
    void useRecorder(const std::string& media, const std::string& extra = {}) const {
        std::ofstream(root_ / "recorders.ini") << "[recorder one]\ntype = virtual\ndisc = " << disc_.string()
                                               << "\nmedia = " << media << "\n" << extra;
    }
    // The drive waits of the program shortened a hundredfold: the virtual recorder
    // is ready at once, and a busy one is retried every 6 ms. `environment`: more
    // VARIABLE=VALUE words.
    std::string commandLine(const std::string& arguments, const std::string& environment = {}) const {
        return "cd " + Quoted(root_) + " && exec env TAVRIN_WAIT_SCALE=0.01 " +
               (environment.empty() ? "" : environment + " ") + program(root_ / "recorders.ini") + " " + arguments;
    }
    Outcome run(const std::string& arguments) const { return RunShell(commandLine(arguments)); }

    bool haveVerifier() const { return fs::exists(verifier_); }
    // verify-iso of the whole disc, the session at `start` against the folder `tree`.
    Outcome verifyDisc(uint32_t start, const fs::path& tree) const {
        const fs::path image = root_ / "disc.iso";
        vrecorder::DiscStore::open(disc_).exportImage(image);
        return RunShell(Quoted(verifier_) + " " + Quoted(image) + " --tree " + Quoted(tree) + " --session-start " +
                        std::to_string(start));
    }
    std::string exported() const {
        const fs::path image = root_ / "disc.iso";
        vrecorder::DiscStore::open(disc_).exportImage(image);
        return ReadAll(image);
    }
    vrecorder::DiscState discState() const { return vrecorder::DiscStore::open(disc_).disc().state(); }
    std::optional<uint32_t> nextWritable() const { return vrecorder::DiscStore::open(disc_).disc().nextWritable(); }

    // The recorder's own folder (useRecorder names none, so the disc's beside it).
    fs::path recorderFolder() const { return disc_.string() + ".recorder"; }
    // There while the recorder holds a WRITE (hold_write_at_block); removing it lets the write go on.
    fs::path heldWriteMarker() const { return recorderFolder() / vrecorder::kWriteHeldFile; }
    // Until the recorder holds a WRITE of `writer`: false when the program ended
    // first, or did not get there within a minute.
    bool heldWriteOf(Child& writer) const {
        return PollUntil([&] { return writer.Ended() || fs::exists(heldWriteMarker()); }) && !writer.Ended();
    }

    // Nested folders, an empty folder and file, sizes around the block and one
    // beyond the smallest read-ahead cache, under the folder `top` of `tree`.
    void makeTree(const fs::path& tree, const std::string& top, unsigned seed) const {
        const fs::path t = root_ / tree / top;
        MakeFile(t / "one.bin", 1, seed);
        MakeFile(t / "b2048.bin", 2048, seed + 1);
        MakeFile(t / "nested/b2049.bin", 2049, seed + 2);
        MakeFile(t / "nested/deeper/big.bin", 3 * 1024 * 1024 + 5, seed + 3);
        MakeFile(t / "empty.txt", 0, 0);
        fs::create_directories(t / "emptydir");
    }

    fs::path verifier_;
    fs::path disc_;
};

// The block a burn said its session starts at; empty when it did not say.
inline std::string StartOf(const Outcome& r) {
    const std::string key = "session start: ";
    const std::size_t at = r.output.find(key);
    if (at == std::string::npos) return {};
    return r.output.substr(at + key.size(), r.output.find('\n', at) - at - key.size());
}

}  // namespace tavrin::test
