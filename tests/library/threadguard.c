/* The C interface's thread guard, from a C host that uses nothing but the
 * interface: a call on an instance from a thread that did not create it
 * does nothing and gives 5, with the reason on that thread; a release or a
 * message handler from there does nothing; the instance stays as it was for
 * the thread that owns it. Exits 0 when every case held, else 1 with the
 * cases that failed. */
#include "orvolink_c.h"

#include <pthread.h>
#include <stdio.h>
#include <string.h>

static int failures = 0;

#define EXPECT(condition, what)                                             \
    do {                                                                    \
        if (!(condition)) {                                                 \
            fprintf(stderr, "threadguard: %s (line %d)\n", what, __LINE__); \
            ++failures;                                                     \
        }                                                                   \
    } while (0)

static OrvoValue port(int32_t number)
{
    OrvoValue v;
    memset(&v, 0, sizeof v);
    v.type = ORVO_TYPE_INTEGER;
    v.integer = number;
    return v;
}

static int handled = 0;
static void handler(void *user, const char *caption, const char *text)
{
    (void)user;
    (void)caption;
    (void)text;
    ++handled;
}

static void *foreign(void *argument)
{
    OrvoComm *comm = (OrvoComm *)argument;
    OrvoValue value = port(9200);
    OrvoValue result;
    const char *reason;
    int32_t print = -1;

    EXPECT(orvo_invoke(comm, ORVO_MEMBER_TCPPort, ORVO_LET, &value, 1, NULL) == ORVO_E_INVALID_PROCEDURE_CALL,
           "a let from another thread gives 5");
    reason = orvo_error_description(comm);
    EXPECT(reason && strstr(reason, "belongs to the thread that created it"),
           "the refused thread reads why");
    memset(&result, 0, sizeof result);
    EXPECT(orvo_invoke(comm, ORVO_MEMBER_TCPPort, ORVO_GET, NULL, 0, &result) == ORVO_E_INVALID_PROCEDURE_CALL,
           "a get from another thread gives 5");
    EXPECT(result.type == ORVO_TYPE_EMPTY, "a refused get gives no value");
    EXPECT(orvo_invoke(comm, ORVO_MEMBER_OrvoComm_InitialisePrintJob, ORVO_METHOD, NULL, 0, NULL)
               == ORVO_E_INVALID_PROCEDURE_CALL,
           "a method from another thread gives 5");
    EXPECT(orvo_wait(comm, 1000) == ORVO_E_INVALID_PROCEDURE_CALL, "a wait from another thread gives 5");
    EXPECT(orvo_failed_print(comm, 0, &print) == ORVO_E_INVALID_PROCEDURE_CALL,
           "a failed print asked from another thread gives 5");
    orvo_set_message_handler(comm, handler, NULL);
    orvo_release(comm);
    return NULL;
}

int main(void)
{
    OrvoComm *comm = orvo_create("OrvoLink.OrvoComm");
    OrvoValue value = port(9101);
    OrvoValue result;
    pthread_t thread;

    if (!comm) {
        fprintf(stderr, "threadguard: no instance\n");
        return 1;
    }
    EXPECT(orvo_invoke(comm, ORVO_MEMBER_TCPPort, ORVO_LET, &value, 1, NULL) == 0, "the owner sets the port");
    if (pthread_create(&thread, NULL, foreign, comm) != 0 || pthread_join(thread, NULL) != 0) {
        fprintf(stderr, "threadguard: no second thread\n");
        return 1;
    }
    /* The instance lives on, unchanged: the foreign release and let did nothing. */
    memset(&result, 0, sizeof result);
    EXPECT(orvo_invoke(comm, ORVO_MEMBER_TCPPort, ORVO_GET, NULL, 0, &result) == 0, "the owner still gets the port");
    EXPECT(result.type == ORVO_TYPE_INTEGER && result.integer == 9101, "the port is the owner's");
    EXPECT(strcmp(orvo_error_description(comm), "") == 0, "the owner's last call raised nothing");
    /* The foreign handler was not set: a message goes to standard error, not to it. */
    EXPECT(handled == 0, "no message reached the foreign handler");
    orvo_release(comm);
    if (failures == 0)
        printf("threadguard: every case held\n");
    return failures ? 1 : 0;
}
