// One timed run for bench_startup: starts the program given by the arguments (argument
// vector, inherited environment), times it from the start to its line "painted …", waits
// for "settled" and its exit, and prints "<ms to painted> <peak resident KiB> <painted line>".
//
// A program of its own with no Qt, because the kernel counts into a child's peak memory
// the memory of the process it was started from until its exec: started from here, that
// is a megabyte or two, below any program measured.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <string>

extern char** environ;  // POSIX declares none

namespace {

using Clock = std::chrono::steady_clock;

// Reads the child's output up to a line, or gives up at the deadline.
bool readLine(int fd, std::string& buffer, std::string& line, Clock::time_point deadline) {
    for (;;) {
        if (const auto end = buffer.find('\n'); end != std::string::npos) {
            line = buffer.substr(0, end);
            buffer.erase(0, end + 1);
            return true;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return false;
        pollfd ready{fd, POLLIN, 0};
        if (poll(&ready, 1, static_cast<int>(left)) <= 0) return false;
        std::array<char, 512> chunk{};
        const ssize_t got = read(fd, chunk.data(), chunk.size());
        if (got <= 0) return false;
        buffer.append(chunk.data(), static_cast<std::size_t>(got));
    }
}

// Starts the program with its standard output into a pipe; the child's pid, or 0.
pid_t spawnWithPipe(char** argv, int& readEnd) {
    std::array<int, 2> out{};
    if (pipe2(out.data(), O_CLOEXEC) != 0) return 0;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    pid_t child = 0;
    const int spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    if (spawned != 0) {
        close(out[0]);
        return 0;
    }
    readEnd = out[0];
    return child;
}

struct Run {
    std::string painted;
    std::string settled;
    double paintedMs = 0;
    int status = 0;
    rusage usage{};
};

// Reads the two lines, then reaps the child (killed when a line did not come in time).
Run awaitLines(pid_t child, int readEnd, Clock::time_point start) {
    Run run;
    const auto deadline = start + std::chrono::seconds(120);
    std::string buffer;
    const bool sawPaint = readLine(readEnd, buffer, run.painted, deadline);
    run.paintedMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    const bool sawSettled = sawPaint && readLine(readEnd, buffer, run.settled, deadline);
    if (!sawSettled) kill(child, SIGKILL);
    close(readEnd);
    wait4(child, &run.status, 0, &run.usage);
    return run;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s PROGRAM [ARGUMENT...]\n", argv[0]);
        return 2;
    }
    int readEnd = -1;
    const auto start = Clock::now();
    const pid_t child = spawnWithPipe(argv + 1, readEnd);
    if (child == 0) {
        std::fprintf(stderr, "cannot start %s\n", argv[1]);
        return 1;
    }
    const Run run = awaitLines(child, readEnd, start);
    if (run.settled != "settled" || !run.painted.starts_with("painted ") ||
        !WIFEXITED(run.status) || WEXITSTATUS(run.status) != 0) {
        std::fprintf(stderr, "%s: printed \"%s\", then \"%s\"; status %d\n", argv[1],
                     run.painted.c_str(), run.settled.c_str(), run.status);
        return 1;
    }
    std::printf("%.3f %ld %s\n", run.paintedMs, run.usage.ru_maxrss, run.painted.c_str() + 8);
    return 0;
}
