/* OrvoLink's C interface: the OrvoComm control for any host with a foreign
 * function interface (C, Python through ctypes, ...). Members are called
 * late-bound by member number, with the numbers, kinds and types of the
 * control's automation interface `_OrvoComm`.
 *
 * Every call on an instance happens on the thread that created it: a call
 * from another thread does nothing and gives 5 (Invalid procedure call or
 * argument), with the reason through orvo_error_description on that thread;
 * orvo_release and orvo_set_message_handler, which return nothing, do
 * nothing then; orvo_cancel alone may come from any thread. Any thread of the host may create instances of its own,
 * and several threads may print at once, each to its own instances. A host
 * without a Qt application object gets one made by the library on the first
 * orvo_create, so that the channels' events run inside the calls that wait
 * for them, on whichever thread waits. */
#ifndef ORVOLINK_C_H
#define ORVOLINK_C_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#ifdef __cplusplus
/* The control itself, to C++ a class. */
class OrvoComm;
#else
typedef struct OrvoComm OrvoComm;
#endif
typedef struct OrvoValue {
    int32_t type;      /* ORVO_TYPE_EMPTY, _INTEGER (16 bits), _LONG (32 bits), _TEXT, _BOOLEAN */
    int32_t integer;   /* _INTEGER and _LONG: the value; _BOOLEAN: ORVO_TRUE or ORVO_FALSE */
    const char *text;  /* _TEXT: a byte for each character, any code from 0 to 255 */
    size_t length;     /* _TEXT: how many bytes; 0 is a byte like others, not an end */
} OrvoValue;
/* The names of every number a call takes, as macros: the kinds ORVO_METHOD,
 * ORVO_GET and ORVO_LET; for each member ORVO_MEMBER_<member>, its number,
 * and ORVO_KINDS_<member>, the kinds it has (ORVO_MEMBER_OrvoComm_Print,
 * ORVO_KINDS_TCPPort); the value types ORVO_TYPE_EMPTY to ORVO_TYPE_BOOLEAN
 * and the Boolean's ORVO_TRUE and ORVO_FALSE; and ORVO_<value> for each
 * enumeration value (ORVO_OC_TCPIP, ORVO_OC_9600, ORVO_OC_FULL_CUT). */
#include "orvolink_names.h"

/* "OrvoLink.OrvoComm"; NULL for any other. The instance has its defaults. */
OrvoComm *orvo_create(const char *progid);
/* Ends the instance; a delivery still under way is waited for first (as
 * orvo_wait with 30000 ms). NULL, or an instance already released, does
 * nothing. */
void orvo_release(OrvoComm *comm);
/* 0 on success; the error's number (6, 13, 52, 380, ...) when the member
 * raised one, its description then readable through orvo_error_description;
 * -1 for a member number the interface lacks, -2 for a wrong argument count,
 * -3 for a kind the member does not have. Nothing changes on any failure.
 * `result` (may be NULL) receives a get's value, type 0 otherwise; a
 * result's text stays valid until the next call on the same instance. */
int32_t orvo_invoke(OrvoComm *comm, int32_t member, int32_t kind,
                    const OrvoValue *args, int32_t count, OrvoValue *result);
/* The last raised error's description (UTF-8), "" after a call that raised
 * none; valid until the next call on the same instance. */
const char *orvo_error_description(const OrvoComm *comm);

/* Waits for the delivery under way, dispatching the library's events: a
 * TCP/IP job goes on after OrvoComm_Print has returned, and is sent only
 * while the host is inside a call that waits (this one, the next
 * OrvoComm_Print, orvo_release). Then reports on the prints made since the
 * orvo_wait before (OrvoComm_Print and OrvoComm_PrintTestPage, also those
 * that already returned their error): 0 when every one of them arrived whole
 * (or there was none), else the error number of the first that failed
 * (10061 for a refused connection, ...), its description through
 * orvo_error_description; orvo_failed_print tells each failed print. Called
 * again with no print in between, it reports the same.
 * A delivery whose printer acknowledges no byte for `stall_ms` fails:
 * 10060 (Connection timed out) for TCP/IP, whose connection must also come
 * up within `stall_ms`, 24 (Device timeout) for the other channels. Bytes
 * merely handed to the system are not progress; once the printer has
 * acknowledged every byte no deadline runs, and the printer's end of the
 * job (or, from one that does not answer, one second) decides. A `stall_ms`
 * below 1 gives 5; NULL, or an instance already released, gives 91. */
int32_t orvo_wait(OrvoComm *comm, int32_t stall_ms);

/* Cancels, from any thread, the prints made on the instance so far: the
 * delivery under way, and those of prints waiting for it, end with 18 (User
 * interrupt occurred) and their figures, as any failed print, and the
 * printer keeps what it took (over TCP/IP the connection is closed at
 * once). The instance's own thread stops them in the events of its next
 * call that waits (orvo_wait, OrvoComm_Print, orvo_release), or at once
 * when that thread is inside one: a host's other thread can end a wait
 * this way, for a deadline or a user's cancel of its own. A print made
 * after the cancel is not cancelled, nor is a print already ended; with
 * nothing under way the cancel does nothing. Returns 0 (the cancel asked,
 * not its outcome: the wait tells that), 91 for NULL or an instance already
 * released, 7 when there was no memory to ask it. */
int32_t orvo_cancel(OrvoComm *comm);

/* The failed prints of the last orvo_wait's report, by `index` from 0 in
 * the order the prints were made: returns the error number of that failed
 * print, sets `*print` (may be NULL) to its place among the prints the wait
 * reported on (1 for the first print after the orvo_wait before), and makes
 * its description readable through orvo_error_description. Returns 0 (and
 * `*print` 0) when fewer prints failed; 91 for NULL or an instance already
 * released. The first ORVO_MOST_FAILED_PRINTS failures of a report are kept;
 * orvo_failed_print_count tells how many there were. */
int32_t orvo_failed_print(OrvoComm *comm, int32_t index, int32_t *print);

#define ORVO_MOST_FAILED_PRINTS 10000

/* How far a failed print got, exact at the moment it failed. */
typedef struct OrvoFigures {
    int64_t total;            /* the job's bytes */
    int64_t sent;             /* bytes handed to the line */
    int64_t acknowledged;     /* bytes the printer acknowledged (TCP/IP: the
                                 printer's system; the other channels: the
                                 line, device, file or spooler that took them) */
    int32_t may_have_printed; /* ORVO_TRUE when the printer acknowledged any
                                 byte: it may have printed part or all of the
                                 job, so check it before sending the job
                                 again; ORVO_FALSE when it took none of it:
                                 sending it again is safe */
} OrvoFigures;

/* The figures of failed print `index` of the last orvo_wait's report (as
 * orvo_failed_print counts), into `*figures` (may be NULL; all zero when
 * there is no such print). Returns what orvo_failed_print returns. */
int32_t orvo_failed_print_figures(OrvoComm *comm, int32_t index, OrvoFigures *figures);

/* How many prints of the last orvo_wait's report failed, also those past
 * the ORVO_MOST_FAILED_PRINTS kept; 0 for NULL or an instance already
 * released. */
int32_t orvo_failed_print_count(OrvoComm *comm);

/* The print job as it stands, the bytes OrvoComm_Print would deliver now:
 * `*bytes` (may be NULL) points at them, valid until the next call on the
 * same instance, and `*length` (may be NULL) gets their count (NULL and 0
 * for an empty job). Returns 0; 91 for NULL or an instance already
 * released, 5 for a call from another thread (`*bytes` NULL, `*length` 0
 * then). A test or a preview reads the job without printing it. */
int32_t orvo_print_job(OrvoComm *comm, const char **bytes, size_t *length);

/* Where the control's messages go ("TCP/IP Error!", "Open Printer Error!"):
 * `handler` is called with `user`, the caption "OrvoLink" and the text, both
 * UTF-8 and valid for the call, on the thread of the call that shows it
 * (inside orvo_invoke, orvo_wait or orvo_release). The handler may call
 * the library, but must not release the instance that calls it. A NULL
 * handler gives standard error back, the default. NULL, or an instance
 * already released, does nothing. */
void orvo_set_message_handler(OrvoComm *comm,
                              void (*handler)(void *user, const char *caption, const char *text),
                              void *user);

/* Characters a line of text holds on paper `width_mm` wide (58 or 76, as
 * the printer's Paper Width memory switch is set): 32 and 48 at normal
 * width, half as many (16 and 24) when `double_width` is ORVO_TRUE, as the
 * printer prints them. 0 for any other paper width or a `double_width`
 * that is neither ORVO_TRUE nor ORVO_FALSE. Needs no instance. */
int32_t orvo_paper_columns(int32_t width_mm, int32_t double_width);

/* The library's file version, "0.01.0026": the version of the file the
 * loader found, which may be newer than the one a host was built against
 * (the same soname). Never NULL; needs no instance. */
const char *orvo_version(void);

#ifdef __cplusplus
}
#endif

#endif /* ORVOLINK_C_H */
