/* A C host of the published names: compiled as C89, C99 and C++98 with every
 * warning an error, it shows that orvolink_c.h is plain C and that its names
 * are integer constant expressions (case labels, an array size, static initializers). */
#include "orvolink_c.h"

static const char kinds_of_tcp_port[(ORVO_KINDS_TCPPort & ORVO_LET) ? 1 : -1] = {0};

int orvo_names_kind_is_known(int32_t member, int32_t kind);
int orvo_names_kind_is_known(int32_t member, int32_t kind)
{
    switch (member) {
    case ORVO_MEMBER_OrvoComm_Output:
        return (kind & ORVO_KINDS_OrvoComm_Output) != 0;
    case ORVO_MEMBER_OrvoComm_Print:
        return (kind & ORVO_KINDS_OrvoComm_Print) != 0;
    case ORVO_MEMBER_Protocol:
        return (kind & ORVO_KINDS_Protocol) != 0;
    case ORVO_MEMBER_TCPPort:
        return kinds_of_tcp_port[0] == 0 && (kind & ORVO_KINDS_TCPPort) != 0;
    case ORVO_MEMBER_SaveSettings:
        return (kind & ORVO_KINDS_SaveSettings) != 0;
    default:
        return 0;
    }
}

/* A static initializer takes constant expressions only. */
static const int32_t kEnumerationValues[] = {
    ORVO_OC_TCPIP, ORVO_OC_9600, ORVO_OC_DATABITS_8, ORVO_OC_PARITY_NONE, ORVO_SHOW_FLAT, ORVO_OC_FULL_CUT,
};

int orvo_names_value(int32_t type, int32_t value);
int orvo_names_value(int32_t type, int32_t value)
{
    size_t i;
    switch (type) {
    case ORVO_TYPE_EMPTY:
    case ORVO_TYPE_TEXT:
        return 0;
    case ORVO_TYPE_BOOLEAN:
        return value == ORVO_TRUE || value == ORVO_FALSE;
    case ORVO_TYPE_INTEGER:
    case ORVO_TYPE_LONG:
        for (i = 0; i < sizeof kEnumerationValues / sizeof kEnumerationValues[0]; ++i)
            if (kEnumerationValues[i] == value)
                return 1;
        return 0;
    default:
        return 0;
    }
}

/* The error numbers as case labels: a host tells a refused connection from a
 * value the control refused without a number of its own. */
int orvo_names_is_connection_refused(int32_t number);
int orvo_names_is_connection_refused(int32_t number)
{
    switch (number) {
    case ORVO_E_CONNECTION_REFUSED:
        return 1;
    case ORVO_E_INVALID_PROPERTY_VALUE:
    case ORVO_E_TYPE_MISMATCH:
    default:
        return 0;
    }
}
