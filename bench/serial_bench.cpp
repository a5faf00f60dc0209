// How fast Direct Serial hands a job to a line: the largest job a serial
// line holds (32767 bytes) through the control into a pty, time to the last
// byte at the other end, next to one write() of the same bytes into a pty.
// Goal: within 3x of the plain write.
//
//     build/bench/serial_bench [bytes]      (default 32767)
#include "enumerations.h"
#include "orvocomm.h"
#include "orvolink.h"
#include "printersource.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>

#include <algorithm>

#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace {

// Owns both ends of a pseudo-terminal. The slave stays open here as long as the object lives, so
// reads from the master do not fail when the sender closes its own descriptor before the last
// bytes are read.
struct Pty {
    int master = -1;
    int slave = -1;
    QString path;
    Pty()
    {
        char name[256] = {};
        if (::openpty(&master, &slave, name, nullptr, nullptr) != 0) {
            std::perror("openpty");
            std::exit(1);
        }
        // Raw mode passes the bytes unchanged; otherwise the terminal layer would act on control
        // characters, translate line ends and echo, and the byte count at the master would not
        // match the job.
        termios t{};
        ::tcgetattr(master, &t);
        ::cfmakeraw(&t);
        ::tcsetattr(master, TCSANOW, &t);
        ::tcsetattr(slave, TCSANOW, &t);
        path = QString::fromLocal8Bit(name);
    }
    ~Pty()
    {
        ::close(master);
        ::close(slave);
    }
};

// Reads `expected` bytes from the master; returns the nanoseconds from `clock`'s start to the last one.
qint64 drain(int fd, qsizetype expected, const QElapsedTimer &clock)
{
    char buf[65536];
    qsizetype got = 0;
    while (got < expected) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 10000) <= 0)
            break;
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0)
            got += n;
    }
    // -1 means that bytes were missing when poll failed or 10 seconds passed without data;
    // viaControl ends the program on it.
    return got == expected ? clock.nsecsElapsed() : -1;
}

double viaControl(const QByteArray &job)
{
    Pty pty;
    OrvoCommServices services = OrvoLink::systemServices({{QStringLiteral("COM1"), pty.path}});
    services.printers = std::make_shared<FixedPrinterSource>();
    OrvoComm control(std::move(services));
    control.setProtocol(OC_DirectSerial);
    control.OrvoComm_Output(job);
    QElapsedTimer clock;
    qint64 last = -1;
    // The clock must run before the thread starts, as drain reads it. The reader has to work
    // alongside the print call: a pty buffers far less than 1 MB, so a writer without a reader
    // would block.
    clock.start();
    std::thread reader([&] { last = drain(pty.master, job.size(), clock); });
    const OrvoError error = control.OrvoComm_Print();
    reader.join();
    if (error.isError() || last < 0) {
        std::fprintf(stderr, "serial delivery failed: %s\n", qPrintable(error.toString()));
        std::exit(1);
    }
    return double(last) / 1e6;
}

double plainWrite(const QByteArray &job)
{
    Pty pty;
    // O_NOCTTY keeps the pty from becoming the program's controlling terminal.
    const int fd = ::open(QFile::encodeName(pty.path).constData(), O_WRONLY | O_NOCTTY);
    QElapsedTimer clock;
    qint64 last = -1;
    clock.start();
    std::thread reader([&] { last = drain(pty.master, job.size(), clock); });
    qsizetype done = 0;
    while (done < job.size()) {
        const ssize_t n = ::write(fd, job.constData() + done, size_t(job.size() - done));
        if (n <= 0)
            break;
        done += n;
    }
    reader.join();
    ::close(fd);
    return double(last) / 1e6;
}

// Takes a copy, so the caller's order is kept. With the 7 runs of main, index 7 / 2 = 3 is the
// fourth smallest, the true middle.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const int bytes = argc > 1 ? std::max(1, std::atoi(argv[1])) : 32767;
    QByteArray job(qsizetype(bytes), Qt::Uninitialized);
    for (qsizetype i = 0; i < job.size(); ++i)
        job[i] = char((i * 31) & 0xFF);

    std::vector<double> control, plain;
    for (int run = 0; run < 7; ++run) {
        control.push_back(viaControl(job));
        plain.push_back(plainWrite(job));
    }
    const double c = median(control), p = median(plain);
    std::printf("Direct Serial, %d bytes into a pty, time to the last byte (median of 7):\n", bytes);
    std::printf("  through the control  %8.1f ms\n", c);
    std::printf("  one write()          %8.1f ms\n", p);
    std::printf("  ratio                %8.2fx (goal: within 3x)\n", c / p);
    return 0;
}
