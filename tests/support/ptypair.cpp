/*
 * Opens a pseudo-terminal pair and collects what arrives at the master on a thread. The byte
 * buffer has no lock: received() joins the thread before it reads the buffer, and closing the
 * master also waits for that join.
 */
#include "ptypair.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

PtyPair::PtyPair()
{
    char name[256] = {};
    if (::openpty(&m_master, &m_slave, name, nullptr, nullptr) != 0)
        ADD_FAILURE() << "openpty: " << std::strerror(errno);
    m_path = QString::fromLocal8Bit(name);
    // Raw, so that no byte is translated on the way.
    termios t{};
    ::tcgetattr(m_master, &t);
    ::cfmakeraw(&t);
    ::tcsetattr(m_master, TCSANOW, &t);
}

PtyPair::~PtyPair()
{
    stopReading();
    if (m_master >= 0)
        ::close(m_master);
    if (m_slave >= 0)
        ::close(m_slave);
}

void PtyPair::startReading(qsizetype expected, int deadlineMs, int delayMs)
{
    m_reader = std::thread([this, expected, deadlineMs, delayMs] {
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
        char buf[65536];
        // The clock starts after the delay, so a delay of 500 ms and a deadline of 2000 ms can
        // take about 2500 ms.
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(deadlineMs);
        // The expected size is a point to stop at, not a cap: the last read may bring more.
        while (m_received.size() < expected && std::chrono::steady_clock::now() < until) {
            pollfd p{m_master, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0)
                continue;
            const ssize_t n = ::read(m_master, buf, sizeof buf);
            if (n > 0)
                m_received.append(buf, n);
        }
    });
}

QByteArray PtyPair::received()
{
    stopReading();
    return m_received;
}

void PtyPair::hangUp()
{
    stopReading();
    if (m_master >= 0)
        ::close(m_master);
    // Keeps the destructor from closing the descriptor a second time.
    m_master = -1;
}

void PtyPair::stopReading()
{
    if (m_reader.joinable())
        m_reader.join();
}
