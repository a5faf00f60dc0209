/* The limit anchor: the least a truthful client can do to hand a job to many
 * printers at once, with no library of ours. For every target it connects,
 * sends the job, ends its sending side (shutdown SHUT_WR) and waits for the
 * printer's end before it closes, so it knows the printer read the whole job;
 * all targets are driven together from one thread with non-blocking sockets
 * and epoll. The fleet and receipt benchmarks report their figures next to
 * this one's.
 *
 *   limit_anchor BYTES TARGETS-FILE [AT-ONCE]
 *
 * TARGETS-FILE holds one IPv4 target a line, "tcp://ADDRESS:PORT" or
 * "ADDRESS:PORT"; the same target may come more than once. AT-ONCE caps the
 * exchanges under way (default: all of them). It prints the wall time of the
 * exchanges, and exits 1 when any of them failed or was still under way
 * after two minutes (a printer that never answers). */
#define _GNU_SOURCE
#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

enum state { WAITING, CONNECTING, SENDING, DRAINING, DONE, FAILED };

struct exchange {
    struct sockaddr_in address;
    int fd;
    enum state state;
    size_t sent;
};

/* The whole run's deadline: a printer that takes the job and never ends
 * its side would otherwise be waited for without end. */
#define DEADLINE_SECONDS 120.0

static char *job;
static size_t jobBytes;
static int epollFd;
static size_t failures;

static double now(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

static void finish(struct exchange *x, enum state outcome)
{
    if (x->fd >= 0)
        close(x->fd); /* leaves the epoll set with it */
    x->fd = -1;
    x->state = outcome;
    if (outcome == FAILED)
        ++failures;
}

static void start(struct exchange *x)
{
    x->fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (x->fd < 0) {
        perror("limit_anchor: socket");
        finish(x, FAILED);
        return;
    }
    struct epoll_event event = {.events = EPOLLOUT, .data.ptr = x};
    if (epoll_ctl(epollFd, EPOLL_CTL_ADD, x->fd, &event) != 0) {
        perror("limit_anchor: epoll_ctl");
        finish(x, FAILED);
        return;
    }
    x->state = CONNECTING;
    if (connect(x->fd, (struct sockaddr *)&x->address, sizeof x->address) != 0 && errno != EINPROGRESS)
        finish(x, FAILED);
}

/* Sends what the socket takes; once the whole job is in, ends the sending
 * side and waits for the printer's end. */
static void send_some(struct exchange *x)
{
    while (x->sent < jobBytes) {
        const ssize_t n = send(x->fd, job + x->sent, jobBytes - x->sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EAGAIN)
            return;
        if (n <= 0) {
            finish(x, FAILED);
            return;
        }
        x->sent += (size_t)n;
    }
    struct epoll_event event = {.events = EPOLLIN, .data.ptr = x};
    if (shutdown(x->fd, SHUT_WR) != 0 || epoll_ctl(epollFd, EPOLL_CTL_MOD, x->fd, &event) != 0) {
        finish(x, FAILED);
        return;
    }
    x->state = DRAINING;
}

static void step(struct exchange *x)
{
    if (x->state == CONNECTING) {
        int error = 0;
        socklen_t length = sizeof error;
        if (getsockopt(x->fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0) {
            finish(x, FAILED);
            return;
        }
        x->state = SENDING;
    }
    if (x->state == SENDING) {
        send_some(x);
        return;
    }
    if (x->state == DRAINING) {
        char buffer[512];
        for (;;) {
            const ssize_t n = read(x->fd, buffer, sizeof buffer);
            if (n > 0)
                continue; /* whatever the printer says back is not ours to read */
            if (n < 0 && errno == EAGAIN)
                return;
            finish(x, n == 0 ? DONE : FAILED);
            return;
        }
    }
}

static int parse_target(const char *line, struct sockaddr_in *address)
{
    if (strncmp(line, "tcp://", 6) == 0)
        line += 6;
    char host[64];
    unsigned port = 0;
    if (sscanf(line, "%63[0-9.]:%u", host, &port) != 2 || port == 0 || port > 65535)
        return -1;
    memset(address, 0, sizeof *address);
    address->sin_family = AF_INET;
    address->sin_port = htons((unsigned short)port);
    return inet_pton(AF_INET, host, &address->sin_addr) == 1 ? 0 : -1;
}

int main(int argc, char **argv)
{
    if (argc < 3 || argc > 4 || atol(argv[1]) <= 0) {
        fprintf(stderr, "usage: limit_anchor BYTES TARGETS-FILE [AT-ONCE]\n");
        return 2;
    }
    jobBytes = (size_t)atol(argv[1]);
    job = malloc(jobBytes);
    if (!job) {
        fprintf(stderr, "limit_anchor: no memory for a job of %zu bytes\n", jobBytes);
        return 2;
    }
    memset(job, 'x', jobBytes);

    FILE *file = fopen(argv[2], "r");
    if (!file) {
        perror(argv[2]);
        return 2;
    }
    struct exchange *exchanges = NULL;
    size_t count = 0, capacity = 0;
    char line[256];
    while (fgets(line, sizeof line, file)) {
        if (line[0] == '\n' || line[0] == '#')
            continue;
        if (count == capacity) {
            capacity = capacity ? capacity * 2 : 64;
            exchanges = realloc(exchanges, capacity * sizeof *exchanges);
            if (!exchanges)
                return 2;
        }
        struct exchange *x = &exchanges[count];
        if (parse_target(line, &x->address) != 0) {
            fprintf(stderr, "limit_anchor: not an IPv4 target: %s", line);
            return 2;
        }
        x->fd = -1;
        x->state = WAITING;
        x->sent = 0;
        ++count;
    }
    fclose(file);
    if (count == 0) {
        fprintf(stderr, "limit_anchor: %s names no target\n", argv[2]);
        return 2;
    }
    size_t atOnce = argc > 3 ? (size_t)atol(argv[3]) : count;
    if (atOnce == 0 || atOnce > count)
        atOnce = count;

    /* One descriptor an exchange under way, and a few to spare. */
    struct rlimit files;
    if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < atOnce + 16) {
        files.rlim_cur = files.rlim_max < atOnce + 16 ? files.rlim_max : atOnce + 16;
        setrlimit(RLIMIT_NOFILE, &files);
    }

    epollFd = epoll_create1(EPOLL_CLOEXEC);
    if (epollFd < 0) {
        perror("limit_anchor: epoll_create1");
        return 2;
    }
    const double began = now();
    size_t next = 0, underWay = 0, ended = 0;
    struct epoll_event events[256];
    while (ended < count) {
        while (underWay < atOnce && next < count) {
            start(&exchanges[next]);
            ++next;
            ++underWay;
            if (exchanges[next - 1].state == FAILED) {
                --underWay;
                ++ended;
            }
        }
        const double left = began + DEADLINE_SECONDS - now();
        if (left <= 0) {
            fprintf(stderr, "limit_anchor: %zu exchanges did not end within %.0f s\n", count - ended,
                    DEADLINE_SECONDS);
            failures += count - ended;
            break;
        }
        const int ready = epoll_wait(epollFd, events, 256, (int)(left * 1000) + 1);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            perror("limit_anchor: epoll_wait");
            return 2;
        }
        for (int i = 0; i < ready; ++i) {
            struct exchange *x = events[i].data.ptr;
            step(x);
            if (x->state == DONE || x->state == FAILED) {
                --underWay;
                ++ended;
            }
        }
    }
    const double took = now() - began;
    printf("%zu exchanges of %zu bytes, %zu at once: %.6f s, %zu failed\n", count, jobBytes, atOnce, took, failures);
    free(exchanges);
    free(job);
    close(epollFd);
    return failures ? 1 : 0;
}
