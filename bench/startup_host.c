/* The C host of the start-up benchmark: the least a program that prints
 * through liborvolink does, from its start to its first receipt's end.
 *
 *   startup_host version             calls orvo_version() only
 *   startup_host print ADDRESS PORT  one waited receipt over TCP/IP
 *
 * Exits 0 when the receipt arrived whole, 1 with the library's error on
 * standard error when it did not. */
#include "orvolink_c.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static OrvoValue text(const char *s)
{
    OrvoValue v;
    memset(&v, 0, sizeof v);
    v.type = ORVO_TYPE_TEXT;
    v.text = s;
    v.length = strlen(s);
    return v;
}

static OrvoValue integer(int32_t n)
{
    OrvoValue v;
    memset(&v, 0, sizeof v);
    v.type = ORVO_TYPE_INTEGER;
    v.integer = n;
    return v;
}

static int failed(OrvoComm *comm, const char *what, int32_t error)
{
    fprintf(stderr, "startup_host: %s: error %d: %s\n", what, (int)error, orvo_error_description(comm));
    orvo_release(comm);
    return 1;
}

int main(int argc, char **argv)
{
    OrvoComm *comm;
    OrvoValue args[1];
    int32_t error;

    if (argc == 2 && strcmp(argv[1], "version") == 0)
        return orvo_version()[0] ? 0 : 1;
    if (argc != 4 || strcmp(argv[1], "print") != 0) {
        fprintf(stderr, "usage: startup_host version | startup_host print ADDRESS PORT\n");
        return 2;
    }
    comm = orvo_create("OrvoLink.OrvoComm");
    if (!comm) {
        fprintf(stderr, "startup_host: no control\n");
        return 1;
    }
    args[0] = integer(ORVO_OC_TCPIP);
    if ((error = orvo_invoke(comm, ORVO_MEMBER_Protocol, ORVO_LET, args, 1, NULL)) != 0)
        return failed(comm, "Protocol", error);
    args[0] = text(argv[2]);
    if ((error = orvo_invoke(comm, ORVO_MEMBER_PrinterIP, ORVO_LET, args, 1, NULL)) != 0)
        return failed(comm, "PrinterIP", error);
    args[0] = integer((int32_t)atoi(argv[3]));
    if ((error = orvo_invoke(comm, ORVO_MEMBER_TCPPort, ORVO_LET, args, 1, NULL)) != 0)
        return failed(comm, "TCPPort", error);
    if ((error = orvo_invoke(comm, ORVO_MEMBER_OrvoComm_InitialisePrintJob, ORVO_METHOD, NULL, 0, NULL)) != 0)
        return failed(comm, "InitialisePrintJob", error);
    args[0] = text("Coffee                      2.50\n");
    if ((error = orvo_invoke(comm, ORVO_MEMBER_OrvoComm_Output, ORVO_METHOD, args, 1, NULL)) != 0)
        return failed(comm, "Output", error);
    if ((error = orvo_invoke(comm, ORVO_MEMBER_OrvoComm_Print, ORVO_METHOD, NULL, 0, NULL)) != 0)
        return failed(comm, "Print", error);
    if ((error = orvo_wait(comm, 30000)) != 0)
        return failed(comm, "wait", error);
    orvo_release(comm);
    return 0;
}
