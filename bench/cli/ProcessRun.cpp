/*
 * Runs a program in a forked child whose standard output and error go to two close-on-exec pipes,
 * reads both pipes to their end, reaps the child, and times the run from just before the fork to
 * just after the reap. Without probing, Drain empties the pipes and wait4 gives the peak resident
 * size and processor time. With probing, the child is traced and stopped at its system calls and
 * events, and at each stop StatusField reads its memory figures from /proc.
 */
#include "ProcessRun.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Returns the number after "name:" on the first matching line of the status file, or -1 when the
// file or line is missing; atol skips the spaces and stops at the unit, so "RssAnon:   1234 kB"
// gives 1234.
long StatusField(pid_t pid, const char* name) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/status", int(pid));
    std::FILE* f = std::fopen(path, "r");
    if (!f) return -1;
    char line[256];
    long value = -1;
    const size_t n = std::strlen(name);
    while (std::fgets(line, sizeof line, f))
        if (std::strncmp(line, name, n) == 0 && line[n] == ':') {
            value = std::atol(line + n + 1);
            break;
        }
    std::fclose(f);
    return value;
}

// Reads both pipes until both are closed.
long Drain(int out, int err) {
    long total = 0;
    pollfd fds[2] = {{out, POLLIN, 0}, {err, POLLIN, 0}};
    int open = 2;
    char buffer[1 << 16];
    while (open > 0) {
        if (::poll(fds, 2, -1) < 0) continue;
        for (pollfd& p : fds) {
            if (p.fd < 0 || !(p.revents & (POLLIN | POLLHUP | POLLERR))) continue;
            const ssize_t n = ::read(p.fd, buffer, sizeof buffer);
            // A read of zero or less closes that pipe, and the negative fd makes poll ignore its
            // entry from then on.
            if (n > 0) {
                total += n;
            } else {
                ::close(p.fd);
                p.fd = -1;
                --open;
            }
        }
    }
    return total;
}

} // namespace

TRunResult RunProcess(const std::vector<std::string>& argv, bool probeMemory) {
    TRunResult result;
    int out[2], err[2];
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) return result;
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        ::dup2(err[1], STDERR_FILENO);
        if (probeMemory) ::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    ::close(out[1]);
    ::close(err[1]);
    if (pid < 0) return result;
    int status = 0;
    rusage usage{};
    if (probeMemory) {
        // The traced child stops after exec. From then on it stops at every system call
        // of every thread: anonymous memory grows through page faults and shrinks only
        // through system calls (munmap, madvise, brk, exit), so the largest RssAnon seen
        // at those stops is the true peak. The pipes are read between the stops.
        ::waitpid(pid, &status, 0);
        const long options = PTRACE_O_TRACEEXIT | PTRACE_O_TRACESYSGOOD | PTRACE_O_TRACECLONE;
        ::ptrace(PTRACE_SETOPTIONS, pid, nullptr, reinterpret_cast<void*>(options));
        ::ptrace(PTRACE_SYSCALL, pid, nullptr, nullptr);
        ::fcntl(out[0], F_SETFL, O_NONBLOCK);
        ::fcntl(err[0], F_SETFL, O_NONBLOCK);
        char buffer[1 << 16];
        result.RssAnonKb = 0;
        for (;;) {
            for (int fd : {out[0], err[0]})
                for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
                    result.OutputBytes += n;
            int st = 0;
            // __WALL also reaps the threads of the child, and WNOHANG returns 0 while none has
            // stopped; the pipes are then polled for 1 ms so a full pipe never leaves the child
            // blocked.
            const pid_t w = ::waitpid(-1, &st, __WALL | WNOHANG);
            if (w == 0) {
                pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
                ::poll(fds, 2, 1);
                continue;
            }
            if (w < 0) break;
            if (WIFEXITED(st) || WIFSIGNALED(st)) {
                if (w == pid) {
                    status = st;
                    break;
                }
                // A thread other than the main process ended; keep waiting for the process itself.
                continue;
            }
            if (!WIFSTOPPED(st)) continue;
            const int sig = WSTOPSIG(st);
            // The ptrace event number sits above bit 16; with TRACESYSGOOD a system-call stop
            // reports SIGTRAP|0x80.
            const int event = st >> 16;
            long deliver = 0;
            if (sig == (SIGTRAP | 0x80) || event != 0) {
                result.RssAnonKb = std::max(result.RssAnonKb, StatusField(pid, "RssAnon"));
                if (event == PTRACE_EVENT_EXIT && w == pid) {
                    result.RssFileKb = StatusField(pid, "RssFile");
                    result.MaxRssKb = StatusField(pid, "VmHWM");
                }
            } else if (sig != SIGSTOP && sig != SIGTRAP) {
                deliver = sig;
            }
            ::ptrace(PTRACE_SYSCALL, w, nullptr, reinterpret_cast<void*>(deliver));
        }
        // After exit, whatever is still buffered in the pipes is read.
        result.OutputBytes += Drain(out[0], err[0]);
    } else {
        result.OutputBytes = Drain(out[0], err[0]);
        ::wait4(pid, &status, 0, &usage);
        result.MaxRssKb = usage.ru_maxrss;
        // Sums seconds and microseconds of user and system time: 1 s 600000 µs plus 0 s 500000 µs
        // gives 2.1 s.
        result.CpuSeconds = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                            double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    }
    result.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // A death by signal becomes 128 plus its number, so SIGKILL (9) gives 137.
    result.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}
