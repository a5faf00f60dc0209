/* A C host for the delivery matrix: prints one job file to a TCP/IP printer
 * on the loopback interface through orvo_invoke, waits for it, and writes
 * the outcome as "NUMBER<TAB>DESCRIPTION" on standard output (0 when the
 * printer has the job).
 *
 *   matrix_host PORT JOB_FILE STALL_MS */
#include <orvolink_c.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int32_t let(OrvoComm *c, int32_t member, OrvoValue value)
{
    return orvo_invoke(c, member, ORVO_LET, &value, 1, NULL);
}

int main(int argc, char **argv)
{
    if (argc != 4) {
        fprintf(stderr, "usage: matrix_host PORT JOB_FILE STALL_MS\n");
        return 2;
    }
    FILE *file = fopen(argv[2], "rb");
    if (!file) {
        perror(argv[2]);
        return 2;
    }
    size_t capacity = 1 << 16, length = 0;
    char *job = malloc(capacity);
    size_t got;
    while (job && (got = fread(job + length, 1, capacity - length, file)) > 0) {
        length += got;
        if (length == capacity)
            job = realloc(job, capacity *= 2);
    }
    fclose(file);
    if (!job) {
        fprintf(stderr, "matrix_host: out of memory\n");
        return 2;
    }

    OrvoComm *c = orvo_create("OrvoLink.OrvoComm");
    OrvoValue show = {ORVO_TYPE_BOOLEAN, ORVO_TRUE, NULL, 0};
    OrvoValue tcp = {ORVO_TYPE_LONG, ORVO_OC_TCPIP, NULL, 0};
    OrvoValue ip = {ORVO_TYPE_TEXT, 0, "127.0.0.1", 9};
    OrvoValue port = {ORVO_TYPE_INTEGER, atoi(argv[1]), NULL, 0};
    OrvoValue data = {ORVO_TYPE_TEXT, 0, job, length};
    int32_t status = let(c, ORVO_MEMBER_ShowTCPIP, show);
    if (status == 0)
        status = let(c, ORVO_MEMBER_Protocol, tcp);
    if (status == 0)
        status = let(c, ORVO_MEMBER_PrinterIP, ip);
    if (status == 0)
        status = let(c, ORVO_MEMBER_TCPPort, port);
    if (status == 0)
        status = orvo_invoke(c, ORVO_MEMBER_OrvoComm_Output, ORVO_METHOD, &data, 1, NULL);
    if (status == 0)
        status = orvo_invoke(c, ORVO_MEMBER_OrvoComm_Print, ORVO_METHOD, NULL, 0, NULL);
    if (status == 0)
        status = orvo_wait(c, atoi(argv[3]));
    printf("%d\t%s\n", (int)status, status ? orvo_error_description(c) : "");
    orvo_release(c);
    free(job);
    return 0;
}
