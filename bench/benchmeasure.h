#pragma once
// What every benchmark measures in its own process: time and resident memory.

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QList>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <csignal>
#include <cstdint>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace BenchMeasure {

// Kilobytes from the status of process `pid` ("VmHWM", "VmRSS"), or -1.
inline long statusKbOf(qint64 pid, const char *field)
{
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray key = QByteArray(field) + ':';
    for (const QByteArray &line : f.readAll().split('\n')) {
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

// Kilobytes from /proc/self/status ("VmHWM", "VmRSS"), or -1.
inline long statusKb(const char *field)
{
    return statusKbOf(::getpid(), field);
}

// Lets VmHWM start again from the current resident size.
inline void resetPeak()
{
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    if (f.open(QIODevice::WriteOnly))
        f.write("5");
}

inline double seconds(const std::function<void()> &work)
{
    QElapsedTimer t;
    t.start();
    work();
    return double(t.nsecsElapsed()) / 1e9;
}

// The middle one of several runs' figures.
inline double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Runs a program (found on PATH) to its end with its standard output
// discarded, and returns its wall time and its own peak resident size in KB;
// no peak when it cannot start or does not exit with status 0.
//
// The peak is the program's VmHWM read at the moment it exits, while its
// memory still exists: the child is traced only to stop once at its exit. A
// child's ru_maxrss from wait4 would not do: the kernel carries the peak of
// the memory the child had before exec into it, and a child spawned by this
// process starts with this process's memory.
struct ChildRun {
    double seconds = -1; // from the start to the child's end
    long peakKb = -1;
    // The child's own processor time, in its code and in the system's
    // (unlike its peak, the kernel counts these from the exec on).
    double userSeconds = -1;
    double systemSeconds = -1;
    bool ok() const { return peakKb >= 0; }
};

inline ChildRun measuredRun(const QList<QByteArray> &arguments)
{
    ChildRun run;
    QElapsedTimer clock;
    clock.start();
    std::vector<char *> argv;
    for (const QByteArray &a : arguments)
        argv.push_back(const_cast<char *>(a.constData()));
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0) {
        std::perror("fork");
        return run;
    }
    if (pid == 0) {
        const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (null < 0 || ::dup2(null, 1) != 1 || ::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0)
            ::_exit(126);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    long peakKb = -1;
    int status = 0;
    bool started = false;
    rusage usage{};
    for (;;) {
        if (::wait4(pid, &status, 0, &usage) != pid) {
            std::perror("waitpid");
            return run;
        }
        if (WIFEXITED(status) || WIFSIGNALED(status))
            break;
        if (!WIFSTOPPED(status))
            continue;
        int pass = 0;
        if (!started && WSTOPSIG(status) == SIGTRAP) {
            // Stopped at its exec: from here on only its exit stops it.
            started = true;
            ::ptrace(PTRACE_SETOPTIONS, pid, nullptr, reinterpret_cast<void *>(PTRACE_O_TRACEEXIT | PTRACE_O_EXITKILL));
        } else if (status >> 8 == (SIGTRAP | (PTRACE_EVENT_EXIT << 8))) {
            peakKb = statusKbOf(pid, "VmHWM");
        } else {
            pass = WSTOPSIG(status);
        }
        ::ptrace(PTRACE_CONT, pid, nullptr, reinterpret_cast<void *>(intptr_t(pass)));
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "%s failed (status %d)\n", argv[0], status);
        return run;
    }
    run.seconds = double(clock.nsecsElapsed()) / 1e9;
    run.peakKb = peakKb;
    run.userSeconds = double(usage.ru_utime.tv_sec) + double(usage.ru_utime.tv_usec) / 1e6;
    run.systemSeconds = double(usage.ru_stime.tv_sec) + double(usage.ru_stime.tv_usec) / 1e6;
    return run;
}

inline long peakKbOfRun(const QList<QByteArray> &arguments)
{
    return measuredRun(arguments).peakKb;
}

} // namespace BenchMeasure
