/* OrvoLink's C interface: the OrvoComm control for any host with a foreign
 * function interface (C, Python through ctypes, ...). Members are called
 * late-bound by member number, with the numbers, kinds and types of the
 * control's automation interface `_OrvoComm`.
 *
 * Every call on an instance happens on the thread that created it. A host
 * without a Qt application object gets one made by the library on the first
 * orvo_create, so that the channels' events run inside the calls that wait
 * for them. */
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
    int32_t type;      /* 0 empty, 2 16-bit integer, 3 32-bit integer, 8 text, 11 Boolean */
    int32_t integer;   /* types 2 and 3: the value; 11: -1 true, 0 false */
    const char *text;  /* type 8: the bytes, one per character, codes 0 to 255 */
    size_t length;     /* type 8: the number of bytes; a zero byte is an ordinary byte */
} OrvoValue;
enum { ORVO_METHOD = 1, ORVO_GET = 2, ORVO_LET = 4 };

/* "OrvoLink.OrvoComm"; NULL for any other. The instance has its defaults. */
OrvoComm *orvo_create(const char *progid);
/* Ends the instance; a delivery still under way is waited for first. */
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

#ifdef __cplusplus
}
#endif

#endif /* ORVOLINK_C_H */
