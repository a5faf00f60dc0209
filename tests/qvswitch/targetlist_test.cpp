// Targets that are one printer under two names, found through the resolver
// that every test and fuzz target uses: numeric addresses and localhost,
// nothing looked up.
#include "hostresolver.h"
#include "targetlist.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

#if defined(__x86_64__)
constexpr quint32 kArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr quint32 kArch = AUDIT_ARCH_AARCH64;
#else
constexpr quint32 kArch = 0;
#endif

// From here on, any call that could reach a name service (open a socket,
// connect, send, open a file such as the hosts file or the resolver's
// configuration) ends the process with SIGSYS. Returns false where the
// system refuses the filter.
bool forbidLookUps()
{
    const auto kill = [](int call) {
        return std::array<sock_filter, 2>{
            sock_filter BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, quint32(call), 0, 1),
            sock_filter BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS),
        };
    };
    std::vector<sock_filter> program = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kArch, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
    };
    for (const int call : {int(SYS_socket), int(SYS_connect), int(SYS_sendto), int(SYS_sendmsg),
                           int(SYS_sendmmsg), int(SYS_openat),
#ifdef SYS_open
                           int(SYS_open),
#endif
                           int(SYS_openat2)}) {
        for (const sock_filter &step : kill(call))
            program.push_back(step);
    }
    program.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    const sock_fprog filter{static_cast<unsigned short>(program.size()), program.data()};
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0
           && ::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &filter) == 0;
}

} // namespace

TEST(NumericHostResolver, KnowsNumericAddressesAndLocalhostAndLooksNothingUp)
{
    if (kArch == 0)
        GTEST_SKIP() << "no system call filter for this machine";
    const QStringList hosts = {u"printer.example"_s, u"coself-test"_s, u"localhost"_s, u"LocalHost"_s,
                               u"127.1"_s,           u"0x7f.0.0.1"_s,  u"::ffff:10.0.0.9"_s, u"fd00::50"_s,
                               u"10.0.0.9 x"_s,      u"10.0.0.256"_s,  u""_s};
    const QHash<QString, QStringList> expected = {
        {u"printer.example"_s, {}},
        {u"coself-test"_s, {}},
        {u"localhost"_s, {u"127.0.0.1"_s, u"::1"_s}},
        {u"LocalHost"_s, {u"127.0.0.1"_s, u"::1"_s}},
        {u"127.1"_s, {u"127.0.0.1"_s}},
        {u"0x7f.0.0.1"_s, {u"127.0.0.1"_s}},
        {u"::ffff:10.0.0.9"_s, {u"10.0.0.9"_s}},
        {u"fd00::50"_s, {u"fd00::50"_s}},
        // Not numeric, so not found: the system's look-up refuses these too.
        {u"10.0.0.9 x"_s, {}},
        {u"10.0.0.256"_s, {}},
        {u""_s, {}},
    };
    const std::shared_ptr<const HostResolver> resolver = numericHostResolver();

    // In a child that may not reach any name service: a look-up ends it.
    int answer[2];
    ASSERT_EQ(::pipe(answer), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(answer[0]);
        if (!forbidLookUps())
            ::_exit(3);
        const bool same = resolver->resolve(hosts) == expected;
        const char result = same ? 'y' : 'n';
        ::_exit(::write(answer[1], &result, 1) == 1 ? 0 : 4);
    }
    ::close(answer[1]);
    char result = 0;
    const ssize_t got = ::read(answer[0], &result, 1);
    ::close(answer[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 3)
        GTEST_SKIP() << "the system refuses a system call filter here";
    ASSERT_FALSE(WIFSIGNALED(status) && WTERMSIG(status) == SIGSYS) << "the resolver tried a look-up";
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    ASSERT_EQ(got, 1);
    EXPECT_EQ(result, 'y');
    // The same answers here, where the differences can be shown.
    const QHash<QString, QStringList> found = resolver->resolve(hosts);
    for (const QString &host : hosts)
        EXPECT_EQ(found.value(host), expected.value(host)) << host.toStdString();
}

TEST(TargetList, OnePrinterUnderTwoNamesIsADuplicate)
{
    const struct {
        const char *first;
        const char *second;
        const char *problem; // empty: two printers
    } cases[] = {
        {"tcp://127.0.0.1", "tcp://localhost",
         "duplicate target 'tcp://localhost': the same printer as 'tcp://127.0.0.1' (given by --to)"},
        {"tcp://localhost:9109", "tcp://[::1]:9109", "the same printer as 'tcp://localhost:9109'"},
        {"tcp://10.0.0.9", "tcp://10.0.9", "the same printer as 'tcp://10.0.0.9'"},
        {"tcp://10.0.0.9", "tcp://[::ffff:10.0.0.9]", "the same printer as 'tcp://10.0.0.9'"},
        {"tcp://127.0.0.1:9100", "tcp://localhost:9101", ""},
        {"tcp://printer.example", "tcp://other.example", ""},
        {"tcp://printer.example", "tcp://10.0.0.9", ""},
    };
    const std::shared_ptr<const HostResolver> resolver = numericHostResolver();
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.first) + " " + c.second);
        TargetList targets;
        ASSERT_EQ(targets.addUri(QLatin1String(c.first)), QString());
        ASSERT_EQ(targets.addUri(QLatin1String(c.second)), QString());
        const QString problem = targets.findSharedAddresses(*resolver);
        if (!*c.problem)
            EXPECT_EQ(problem, QString());
        else
            EXPECT_TRUE(problem.contains(QLatin1String(c.problem))) << problem.toStdString();
    }
}
