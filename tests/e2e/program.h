// The tarvenholm executable run as a user runs it from a terminal: started
// with posix_spawn, its drives and console user interface chosen by the
// environment, its input given (or closed) and its output read back.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "support/test_support.h"

extern char** environ;

namespace thtest {

struct Outcome {
    int exitCode = -1;  // 128 + the signal's number when a signal ended it
    std::string output;
};

class Program {
public:
    // Starts build/tarvenholm with the arguments, drive C mapped to the
    // drives' C and the current folder there. `input` is what is typed;
    // the input is closed after it unless keepInput is set. Programs that
    // run at once on the same drives write their output under names of
    // their own.
    Program(const TempDrives& drives, const std::vector<std::string>& args, const std::string& input = std::string(),
            bool keepInput = false, const std::string& outputName = "tarvenholm-output.txt")
        : outPath_(drives.C() + "/../" + outputName) {
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) {
            const std::string entry = *e;
            if (entry.rfind("TARVENHOLM_", 0) != 0 && entry.rfind("DISPLAY=", 0) != 0 &&
                entry.rfind("WAYLAND_DISPLAY=", 0) != 0)
                env.push_back(entry);
        }
        env.push_back("TARVENHOLM_DRIVES=C=" + drives.C());
        env.push_back("TARVENHOLM_UI=console");

        const std::string program = std::string(TH_BUILD_DIR) + "/tarvenholm";
        std::vector<std::string> argv{program};
        argv.insert(argv.end(), args.begin(), args.end());
        auto pointers = [](std::vector<std::string>& texts) {
            std::vector<char*> out;
            for (auto& t : texts) out.push_back(t.data());
            out.push_back(nullptr);
            return out;
        };
        auto argp = pointers(argv);
        auto envp = pointers(env);

        int in[2];
        EXPECT_EQ(::pipe(in), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_addclose(&actions, in[1]);
        posix_spawn_file_actions_addopen(&actions, 1, outPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        const std::string cwd = std::filesystem::current_path().string();
        std::filesystem::current_path(drives.C());  // the program's current folder lies on drive C
        const int spawned = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argp.data(), envp.data());
        std::filesystem::current_path(cwd);
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        input_ = in[1];
        if (spawned != 0) {
            pid_ = -1;
            CloseInput();
            ADD_FAILURE() << "cannot start " << program;
            return;
        }
        Type(input);
        if (!keepInput) CloseInput();
    }
    ~Program() {
        CloseInput();
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            Wait();
        }
    }
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    void Type(const std::string& text) {
        if (text.empty() || input_ < 0) return;
        EXPECT_EQ(::write(input_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    }
    void CloseInput() {
        if (input_ >= 0) ::close(input_);
        input_ = -1;
    }
    void Signal(int number) {
        if (pid_ > 0) ::kill(pid_, number);
    }
    std::string Output() const { return ReadFile(outPath_); }
    // Waits until the output shows the text; false when the program ended
    // without it, or after a minute.
    bool AwaitOutput(const std::string& text) {
        return Await([&] { return Output().find(text) != std::string::npos; });
    }
    // Waits until done() holds while the program runs; false when the
    // program ended first (and done() still does not hold), or after a
    // minute.
    bool Await(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline || Reaped(WNOHANG)) return done();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }
    // Waits until the program has ended; false when it still runs after a
    // minute.
    bool AwaitEnd() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (!Reaped(WNOHANG)) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }
    // The exit code once the program has ended (128 + the signal's number
    // when a signal ended it).
    int Wait() {
        Reaped(0);
        return exitCode_;
    }

private:
    // True once the program has ended; options 0 waits for the end.
    bool Reaped(int options) {
        if (pid_ <= 0) return true;
        int status = 0;
        const pid_t r = ::waitpid(pid_, &status, options);
        if (r == 0) return false;
        if (r == pid_) exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        pid_ = -1;
        return true;
    }

    std::string outPath_;
    pid_t pid_ = -1;
    int input_ = -1;
    int exitCode_ = -1;
};

// Runs the program to its end.
inline Outcome RunTarvenholm(const TempDrives& drives, const std::vector<std::string>& args,
                             const std::string& input = std::string()) {
    Program program(drives, args, input);
    Outcome outcome;
    outcome.exitCode = program.Wait();
    outcome.output = program.Output();
    return outcome;
}

}  // namespace thtest
