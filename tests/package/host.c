/* A host of the installed library's C interface: sends TEXT and Store
 * Settings for Paper Width 58mm over TCP/IP to 127.0.0.1:PORT, and waits
 * until the printer has the job.
 *   host PORT TEXT */
#include <orvolink/orvolink_c.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int check(OrvoComm *c, int32_t status, const char *what)
{
    if (status != 0) {
        fprintf(stderr, "host: %s: %d %s\n", what, (int)status, orvo_error_description(c));
        exit(1);
    }
    return 0;
}

int main(int argc, char **argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: host PORT TEXT\n");
        return 2;
    }
    /* ESC @, the text and a line end; then set switch 2 mask 0400 (Paper
     * Width 58mm) and write the switches. */
    static const char store[] = "\x1b\x1d#+20400\n\0\x1b\x1d#W00000\n";
    char job[512];
    size_t length = (size_t)snprintf(job, sizeof job - sizeof store, "\x1b@%s\n", argv[2]);
    memcpy(job + length, store, sizeof store);
    length += sizeof store;

    OrvoComm *c = orvo_create("OrvoLink.OrvoComm");
    if (!c) {
        fprintf(stderr, "host: orvo_create failed\n");
        return 1;
    }
    OrvoValue tcp = {ORVO_TYPE_INTEGER, ORVO_OC_TCPIP, NULL, 0};
    OrvoValue ip = {ORVO_TYPE_TEXT, 0, "127.0.0.1", 9};
    OrvoValue port = {ORVO_TYPE_INTEGER, atoi(argv[1]), NULL, 0};
    OrvoValue data = {ORVO_TYPE_TEXT, 0, job, length};
    check(c, orvo_invoke(c, ORVO_MEMBER_Protocol, ORVO_LET, &tcp, 1, NULL), "Protocol");
    check(c, orvo_invoke(c, ORVO_MEMBER_PrinterIP, ORVO_LET, &ip, 1, NULL), "PrinterIP");
    check(c, orvo_invoke(c, ORVO_MEMBER_TCPPort, ORVO_LET, &port, 1, NULL), "TCPPort");
    check(c, orvo_invoke(c, ORVO_MEMBER_OrvoComm_Output, ORVO_METHOD, &data, 1, NULL), "OrvoComm_Output");
    check(c, orvo_invoke(c, ORVO_MEMBER_OrvoComm_Print, ORVO_METHOD, NULL, 0, NULL), "OrvoComm_Print");
    check(c, orvo_wait(c, 30000), "the delivery");
    orvo_release(c);
    printf("host: delivered with liborvolink %s\n", orvo_version());
    return 0;
}
