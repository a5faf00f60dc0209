#pragma once
// A printer on the loopback interface for the benchmarks that send over
// TCP/IP: it takes bytes as fast as the interface gives them.

#include <QtGlobal>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

// A printer that takes bytes as fast as the loopback interface gives them:
// one connection after another, each read to its end on a thread of its own.
// For each connection it notes when it was accepted and when the
// `expected`-th byte arrived.
class LoopbackSink
{
public:
    using Clock = std::chrono::steady_clock;

    explicit LoopbackSink(qint64 expected) : m_expected(expected)
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(m_listener, reinterpret_cast<sockaddr *>(&address), length) != 0 || ::listen(m_listener, 4) != 0
            || ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
            std::perror("loopback sink: listen");
            std::exit(1);
        }
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { serve(); });
    }

    ~LoopbackSink()
    {
        ::shutdown(m_listener, SHUT_RDWR);
        m_thread.join();
        ::close(m_listener);
    }

    quint16 port() const { return m_port; }

    struct Arrival {
        Clock::time_point accepted;
        Clock::time_point lastByte;
        qint64 received = 0;
    };

    // The next connection, once it has ended.
    Arrival nextArrival()
    {
        std::unique_lock lock(m_mutex);
        m_ready.wait(lock, [this] { return !m_done.empty(); });
        const auto result = m_done.front();
        m_done.erase(m_done.begin());
        return result;
    }

private:
    void serve()
    {
        std::vector<char> buffer(1 << 20);
        for (;;) {
            const int fd = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
                return;
            Arrival arrival;
            arrival.accepted = Clock::now();
            for (;;) {
                const ssize_t n = ::read(fd, buffer.data(), buffer.size());
                if (n <= 0)
                    break;
                arrival.received += n;
                if (arrival.received >= m_expected && arrival.lastByte == Clock::time_point{})
                    arrival.lastByte = Clock::now();
            }
            ::close(fd);
            std::lock_guard lock(m_mutex);
            m_done.push_back(arrival);
            m_ready.notify_one();
        }
    }

    qint64 m_expected;
    int m_listener = -1;
    quint16 m_port = 0;
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::vector<Arrival> m_done;
};
