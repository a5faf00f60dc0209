// A host of the control through its C interface alone, as a program in
// another language is: it limits its own address space, then makes calls
// whose values cannot be held in what is left. Every call must come back
// with error 7 and change nothing; an exception that crossed the interface
// would end this program with a signal instead.
//
//   lowmemory_host CASE OUTPUT_FILE
//
// CASE is "output" (a large OrvoComm_Output), "let" (a large PrinterIP), or
// "length" (a text whose length no memory can hold). The control's job, or
// the property, is then read back with the limit lifted; the program prints
// one line a step and exits 0 when every step held, 1 when one did not.
#include "orvolink_c.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/resource.h>
#include <unistd.h>

namespace {

constexpr size_t kLarge = 256u * 1024 * 1024;
// Room left for everything but the large value.
constexpr size_t kHeadroom = 64u * 1024 * 1024;

int failures = 0;

void check(bool held, const char *step)
{
    std::printf("%s %s\n", held ? "ok" : "FAILED", step);
    if (!held)
        ++failures;
}

OrvoValue text(const char *bytes, size_t length)
{
    return OrvoValue{ORVO_TYPE_TEXT, 0, bytes, length};
}

size_t addressSpaceInUse()
{
    FILE *statm = std::fopen("/proc/self/statm", "r");
    unsigned long pages = 0;
    if (statm) {
        if (std::fscanf(statm, "%lu", &pages) != 1)
            pages = 0;
        std::fclose(statm);
    }
    return size_t(pages) * size_t(sysconf(_SC_PAGESIZE));
}

// Limits the address space to what is in use now and the headroom, until
// lift() restores the limit it found.
rlimit g_previous;
bool limit()
{
    if (getrlimit(RLIMIT_AS, &g_previous) != 0)
        return false;
    rlimit limited = g_previous;
    limited.rlim_cur = addressSpaceInUse() + kHeadroom;
    return setrlimit(RLIMIT_AS, &limited) == 0;
}
void lift()
{
    setrlimit(RLIMIT_AS, &g_previous);
}

// A call that must fail with 7 "Out of memory".
void expectOutOfMemory(OrvoComm *c, int32_t member, int32_t kind, const OrvoValue &value)
{
    const int32_t status = orvo_invoke(c, member, kind, &value, 1, nullptr);
    std::printf("status %d: %s\n", int(status), orvo_error_description(c));
    check(status == 7, "the call returned 7");
    check(std::strncmp(orvo_error_description(c), "Out of memory", 13) == 0, "the description says Out of memory");
}

// The job as Print To File delivers it.
bool jobIs(OrvoComm *c, const char *file, const char *expected)
{
    const OrvoValue path = text(file, std::strlen(file));
    const OrvoValue protocol{ORVO_TYPE_LONG, ORVO_OC_File, nullptr, 0};
    if (orvo_invoke(c, ORVO_MEMBER_OutputFile, ORVO_LET, &path, 1, nullptr) != 0
        || orvo_invoke(c, ORVO_MEMBER_Protocol, ORVO_LET, &protocol, 1, nullptr) != 0
        || orvo_invoke(c, ORVO_MEMBER_OrvoComm_Print, ORVO_METHOD, nullptr, 0, nullptr) != 0) {
        std::printf("print: %s\n", orvo_error_description(c));
        return false;
    }
    char got[64] = {};
    FILE *in = std::fopen(file, "rb");
    if (!in)
        return false;
    const size_t n = std::fread(got, 1, sizeof got - 1, in);
    std::fclose(in);
    return n == std::strlen(expected) && std::memcmp(got, expected, n) == 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: lowmemory_host output|let|length OUTPUT_FILE\n");
        return 2;
    }
    const char *which = argv[1];
    const char *file = argv[2];
    OrvoComm *c = orvo_create("OrvoLink.OrvoComm");
    check(c != nullptr, "the control was made");
    if (!c)
        return 1;
    const char before[] = "before";
    const OrvoValue job = text(before, sizeof before - 1);
    check(orvo_invoke(c, ORVO_MEMBER_OrvoComm_Output, ORVO_METHOD, &job, 1, nullptr) == 0, "the job holds its first bytes");
    const char address[] = "10.0.0.7";
    const OrvoValue ip = text(address, sizeof address - 1);
    check(orvo_invoke(c, ORVO_MEMBER_PrinterIP, ORVO_LET, &ip, 1, nullptr) == 0, "the address is set");

    if (std::strcmp(which, "length") == 0) {
        // The bytes are never read: no memory holds a copy of them.
        const OrvoValue endless = text(before, size_t(1) << 62);
        expectOutOfMemory(c, ORVO_MEMBER_OrvoComm_Output, ORVO_METHOD, endless);
    } else {
        char *large = static_cast<char *>(std::malloc(kLarge));
        check(large != nullptr, "the host holds its large value");
        if (!large)
            return 1;
        std::memset(large, 'x', kLarge);
        check(limit(), "the address space is limited");
        const bool let = std::strcmp(which, "let") == 0;
        expectOutOfMemory(c, let ? ORVO_MEMBER_PrinterIP : ORVO_MEMBER_OrvoComm_Output, let ? ORVO_LET : ORVO_METHOD,
                          text(large, kLarge));
        lift();
        std::free(large);
    }

    OrvoValue got{};
    check(orvo_invoke(c, ORVO_MEMBER_PrinterIP, ORVO_GET, nullptr, 0, &got) == 0 && got.type == ORVO_TYPE_TEXT
              && got.length == sizeof address - 1
              && std::memcmp(got.text, address, got.length) == 0,
          "the address is as it was");
    check(jobIs(c, file, before), "the job is as it was");
    orvo_release(c);
    return failures == 0 ? 0 : 1;
}
