// Tests only: a program run as a child process in a working directory of its
// own, with standard input empty and its output kept in files there, as a
// user would run it; the end-to-end tests of both programs use it.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/test_console.h"
#include "common/test_workdir.h"

extern char** environ;

struct ChildOutcome {
    int status = -1;  // exit status; -1 when the child did not exit normally
    std::string out;  // standard output, colours removed
    std::string err;
};

struct ChildOptions {
    // Added to the test's environment, from which every ZELM_SIM_ variable
    // is dropped first.
    std::vector<std::string> env;
    // At most this many bytes of address space.
    std::optional<rlim_t> addressSpace;
};

// Runs `program` with `args` in `dir`; its standard output and error are
// dir/stdout.txt and dir/stderr.txt. The simulated clock is virtual, so a
// run that takes long has hung: it is killed and reported.
inline ChildOutcome RunChildProcess(const std::string& program, const std::vector<std::string>& args,
                                    const std::filesystem::path& dir, const ChildOptions& options = {}) {
    ChildOutcome run;
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        if (std::strncmp(*e, "ZELM_SIM_", 9) != 0) env.emplace_back(*e);
    }
    env.insert(env.end(), options.env.begin(), options.env.end());
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> argvText = {program};
    argvText.insert(argvText.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : argvText) argv.push_back(a.data());
    argv.push_back(nullptr);
    const std::string outPath = (dir / "stdout.txt").string();
    const std::string errPath = (dir / "stderr.txt").string();

    const pid_t child = ::fork();
    if (child < 0) {
        ADD_FAILURE() << "fork failed";
        return run;
    }
    if (child == 0) {
        const int in = ::open("/dev/null", O_RDONLY);
        const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (in < 0 || out < 0 || err < 0 || ::chdir(dir.c_str()) != 0) ::_exit(126);
        if (options.addressSpace) {
            const rlimit limit{.rlim_cur = *options.addressSpace, .rlim_max = *options.addressSpace};
            if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(126);
        }
        ::dup2(in, 0);
        ::dup2(out, 1);
        ::dup2(err, 2);
        ::execve(program.c_str(), argv.data(), envp.data());
        ::_exit(127);
    }
    int wstatus = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (::waitpid(child, &wstatus, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &wstatus, 0);
            ADD_FAILURE() << "the run did not end";
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (WIFEXITED(wstatus)) run.status = WEXITSTATUS(wstatus);
    run.out = StripEscapes(FileContent(outPath));
    run.err = FileContent(errPath);
    return run;
}
