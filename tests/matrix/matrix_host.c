/* A C host for the delivery matrix and the zoo: prints job files one after
 * the other to a TCP/IP printer on the loopback interface through
 * orvo_invoke, and tells how each print ended.
 *
 *   matrix_host PORT STALL_MS each|together JOB_FILE...
 *
 * "each" waits (orvo_wait) after every print; "together" makes every print
 * first, each behind the one before, and waits once. One line a print on
 * standard output, in the order of the prints, fields parted by tabs:
 *
 *   print INDEX NUMBER SECONDS TOTAL SENT ACKNOWLEDGED MAY_HAVE_PRINTED DESCRIPTION
 *
 * NUMBER is 0 when the printer has the job. SECONDS is CLOCK_MONOTONIC when
 * the host learnt the outcome: the wait's return, or in "together" the
 * return of the next print, which waits for this one to end first. The
 * figures are those of orvo_failed_print_figures, "-" for a print that did
 * not fail; the description keeps to its line (a backslash, tab and line end
 * as two characters: \\, \t, \n). Exit status 0 when every line was written,
 * 2 for a usage or host error (a library call that must not fail, an account
 * of the failures that does not add up: orvo_failed_print_figures and
 * orvo_failed_print_count must agree with orvo_failed_print). */
/* clock_gettime under C11 without extensions. */
#define _POSIX_C_SOURCE 200809L

#include <orvolink_c.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

enum { MOST_PRINTS = 16 };

struct Print {
    int32_t number;
    double seconds;
    OrvoFigures figures;
    char *description;
};

static double now(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

static int32_t let(OrvoComm *c, int32_t member, OrvoValue value)
{
    return orvo_invoke(c, member, ORVO_LET, &value, 1, NULL);
}

static char *read_file(const char *path, size_t *length)
{
    FILE *file = fopen(path, "rb");
    if (!file) {
        perror(path);
        return NULL;
    }
    size_t capacity = 1 << 16, used = 0, got;
    char *bytes = malloc(capacity);
    while (bytes && (got = fread(bytes + used, 1, capacity - used, file)) > 0) {
        used += got;
        if (used == capacity) {
            char *grown = realloc(bytes, capacity *= 2);
            if (!grown)
                free(bytes);
            bytes = grown;
        }
    }
    const int failed = ferror(file);
    fclose(file);
    if (!bytes || failed) {
        fprintf(stderr, "matrix_host: cannot read %s\n", path);
        free(bytes);
        return NULL;
    }
    *length = used;
    return bytes;
}

/* `text` on one line, ended: a backslash, tab or line end as two characters. */
static void put_text(const char *text)
{
    for (; *text; ++text) {
        if (*text == '\\')
            fputs("\\\\", stdout);
        else if (*text == '\t')
            fputs("\\t", stdout);
        else if (*text == '\n')
            fputs("\\n", stdout);
        else
            putchar(*text);
    }
    putchar('\n');
}

static char *copy(const char *text)
{
    char *out = malloc(strlen(text) + 1);
    if (out)
        strcpy(out, text);
    return out;
}

/* Takes the failures of the wait that just returned `status` into `prints`
 * (`first` the index of the first print that wait reported on, `count` how
 * many it did). 0, or 2 when the library's account does not add up. */
static int take_failures(OrvoComm *c, int32_t status, struct Print *prints, int first, int count)
{
    if (status == 0)
        return 0;
    int failed = 0;
    for (int32_t index = 0;; ++index) {
        int32_t place = 0;
        const int32_t number = orvo_failed_print(c, index, &place);
        if (number <= 0)
            break;
        if (place < 1 || place > count) {
            fprintf(stderr, "matrix_host: failed print %d is at place %d of %d\n", (int)index, (int)place, count);
            return 2;
        }
        struct Print *print = &prints[first + place - 1];
        print->number = number;
        print->description = copy(orvo_error_description(c));
        ++failed;
        OrvoFigures figures;
        memset(&figures, 0, sizeof figures);
        const int32_t again = orvo_failed_print_figures(c, index, &figures);
        if (again != number) {
            fprintf(stderr, "matrix_host: orvo_failed_print_figures(%d) gives %d, orvo_failed_print %d\n",
                    (int)index, (int)again, (int)number);
            return 2;
        }
        print->figures = figures;
    }
    const int32_t told = orvo_failed_print_count(c);
    if (told != failed) {
        fprintf(stderr, "matrix_host: orvo_failed_print_count gives %d, orvo_failed_print told %d\n", (int)told,
                failed);
        return 2;
    }
    if (failed == 0) {
        fprintf(stderr, "matrix_host: orvo_wait gave %d and orvo_failed_print nothing\n", (int)status);
        return 2;
    }
    return 0;
}

int main(int argc, char **argv)
{
    if (argc < 5 || argc - 4 > MOST_PRINTS || (strcmp(argv[3], "each") != 0 && strcmp(argv[3], "together") != 0)) {
        fprintf(stderr, "usage: matrix_host PORT STALL_MS each|together JOB_FILE... (at most %d)\n", MOST_PRINTS);
        return 2;
    }
    const int together = strcmp(argv[3], "together") == 0;
    const int32_t stall = atoi(argv[2]);
    const int count = argc - 4;
    struct Print prints[MOST_PRINTS];
    memset(prints, 0, sizeof prints);

    OrvoComm *c = orvo_create("OrvoLink.OrvoComm");
    if (!c) {
        fprintf(stderr, "matrix_host: orvo_create failed\n");
        return 2;
    }
    OrvoValue show = {ORVO_TYPE_BOOLEAN, ORVO_TRUE, NULL, 0};
    OrvoValue tcp = {ORVO_TYPE_LONG, ORVO_OC_TCPIP, NULL, 0};
    OrvoValue ip = {ORVO_TYPE_TEXT, 0, "127.0.0.1", 9};
    OrvoValue port = {ORVO_TYPE_INTEGER, atoi(argv[1]), NULL, 0};
    int32_t status = let(c, ORVO_MEMBER_ShowTCPIP, show);
    if (status == 0)
        status = let(c, ORVO_MEMBER_Protocol, tcp);
    if (status == 0)
        status = let(c, ORVO_MEMBER_PrinterIP, ip);
    if (status == 0)
        status = let(c, ORVO_MEMBER_TCPPort, port);
    if (status != 0) {
        fprintf(stderr, "matrix_host: the settings fail: %d %s\n", (int)status, orvo_error_description(c));
        return 2;
    }

    int bad = 0;
    for (int i = 0; i < count && !bad; ++i) {
        size_t length = 0;
        char *job = read_file(argv[4 + i], &length);
        if (!job) {
            bad = 2;
            break;
        }
        OrvoValue data = {ORVO_TYPE_TEXT, 0, job, length};
        /* A print under way keeps its own copy of its job. */
        if (orvo_invoke(c, ORVO_MEMBER_OrvoComm_InitialisePrintJob, ORVO_METHOD, NULL, 0, NULL) != 0
            || orvo_invoke(c, ORVO_MEMBER_OrvoComm_Output, ORVO_METHOD, &data, 1, NULL) != 0) {
            fprintf(stderr, "matrix_host: cannot build job %d: %s\n", i + 1, orvo_error_description(c));
            free(job);
            bad = 2;
            break;
        }
        free(job);
        /* Its error comes again in the wait's report. */
        (void)orvo_invoke(c, ORVO_MEMBER_OrvoComm_Print, ORVO_METHOD, NULL, 0, NULL);
        const double returned = now();
        if (together) {
            if (i > 0)
                prints[i - 1].seconds = returned;
            continue;
        }
        status = orvo_wait(c, stall);
        prints[i].seconds = now();
        bad = take_failures(c, status, prints, i, 1);
    }
    if (together && !bad) {
        status = orvo_wait(c, stall);
        prints[count - 1].seconds = now();
        bad = take_failures(c, status, prints, 0, count);
    }
    for (int i = 0; i < count && !bad; ++i) {
        const struct Print *p = &prints[i];
        if (p->number == 0) {
            printf("print\t%d\t0\t%.6f\t-\t-\t-\t-\t\n", i + 1, p->seconds);
            continue;
        }
        printf("print\t%d\t%d\t%.6f\t%lld\t%lld\t%lld\t%d\t", i + 1, (int)p->number, p->seconds,
               (long long)p->figures.total, (long long)p->figures.sent, (long long)p->figures.acknowledged,
               (int)p->figures.may_have_printed);
        put_text(p->description ? p->description : "");
    }
    for (int i = 0; i < count; ++i)
        free(prints[i].description);
    orvo_release(c);
    return bad;
}
