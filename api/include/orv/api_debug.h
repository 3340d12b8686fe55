/* Debugging aids of the serial port layer: the traffic of any port can be copied (mirrored) to
 * the debug interface port 0, and appended to a log file "/tmp/log_<seconds since the epoch>".
 *
 * The flags are read by the serial layer on every transfer without a lock: switching a port's
 * mirror or log while another thread uses the port may or may not copy the bytes in flight.
 * Switch from one thread at a time; not for signal handlers. */
#ifndef ORV_API_DEBUG_H
#define ORV_API_DEBUG_H

#include "orv/api_common.h"

ORV_EXTERN_C_BEGIN

/* Mirror of port `port` on (`on` other than 0) or off. The first mirror on opens port 0 at
 * 115200 baud; the last one off closes it. 0; 2 for a port above 11 or for port 0 with `on`
 * 1; 10 when port 0 cannot be opened. */
ORV_API int32_t API_Debug_SetPortMirror(uint32_t port, int32_t on);

/* Log of port `port` on (`on` 1: creates "/tmp/log_<seconds>", mode 0666, truncating a file of
 * that name, never through a symbolic link) or off (`on` 0: closes it); other values do
 * nothing. 0; 2 for a port above 11 or for port 0 with `on` 1; 3 when the file cannot be
 * created. */
ORV_API int32_t API_Debug_SetPortLog(uint32_t port, int32_t on);

/* For ports 1 to 11: index[i] = i and state[i] = the mirror flag; entry 0 is left alone. Both
 * arrays hold 12 entries. 0, or 7 when either is null. */
ORV_API int32_t API_Debug_GetPortMirrors(int32_t* index, int32_t* state);

/* The same for the log flags. */
ORV_API int32_t API_Debug_GetPortLogs(int32_t* index, int32_t* state);

ORV_EXTERN_C_END

#endif
