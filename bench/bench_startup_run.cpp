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

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s PROGRAM [ARGUMENT...]\n", argv[0]);
        return 2;
    }
    std::array<int, 2> out{};
    if (pipe2(out.data(), O_CLOEXEC) != 0) return 1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    pid_t child = 0;
    const auto start = Clock::now();
    const int spawned = posix_spawn(&child, argv[1], &actions, nullptr, argv + 1, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    if (spawned != 0) {
        std::fprintf(stderr, "cannot start %s\n", argv[1]);
        return 1;
    }
    const auto deadline = start + std::chrono::seconds(120);
    std::string buffer;
    std::string painted;
    std::string settled;
    const bool sawPaint = readLine(out[0], buffer, painted, deadline);
    const auto paintedAt = Clock::now();
    const bool sawSettled = sawPaint && readLine(out[0], buffer, settled, deadline);
    if (!sawSettled) kill(child, SIGKILL);
    close(out[0]);
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    if (!sawSettled || settled != "settled" || !painted.starts_with("painted ") ||
        !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "%s: printed \"%s\", then \"%s\"; status %d\n", argv[1],
                     painted.c_str(), settled.c_str(), status);
        return 1;
    }
    std::printf("%.3f %ld %s\n",
                std::chrono::duration<double, std::milli>(paintedAt - start).count(),
                usage.ru_maxrss, painted.c_str() + 8);
    return 0;
}
