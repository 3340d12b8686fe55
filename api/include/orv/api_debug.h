/* Debugging aids of the serial port layer: the traffic of any port can be copied (mirrored) to
 * the debug interface port 0, and appended to a log file "/tmp/log_<seconds since the epoch>".
 * Ports are numbered as in api_uart.h. While any mirror is on, port 0 is held open: the first
 * mirror switched on opens it unless the application has it open already (then the mirrors
 * write to the application's port, with its settings), and the last one switched off closes it
 * only if the mirrors opened it and the port still holds that descriptor.
 *
 * The serial layer reads the flags on every transfer without a lock: switching a port's mirror
 * or log while another thread uses the port may or may not copy the bytes in flight. Switch
 * from one thread at a time, never from a signal handler; the two getters read the flags from
 * any thread. API_Cleanup switches the mirror and log of ports 0 to 11 off. */
#ifndef ORV_API_DEBUG_H
#define ORV_API_DEBUG_H

#include "orv/api_common.h"

ORV_EXTERN_C_BEGIN

/* Mirror of port `port` on (`on` other than 0) or off (0). The first mirror on opens port 0
 * read-write at 115200 baud when it is not open. API_ERR_NO_ERROR; API_ERR_INVALID_TTY for a port
 * above 11 or for port 0 with `on` other than 0; API_ERR_UART_OPEN when port 0 cannot be opened
 * (the mirror stays off). Blocks only in the open or close of port 0. */
ORV_API int32_t API_Debug_SetPortMirror(uint32_t port, int32_t on);

/* Log of port `port` on (`on` 1: creates "/tmp/log_<seconds>", mode 0666, truncating a file of
 * that name, never through a symbolic link; a log already open is kept) or off (`on` 0: closes
 * it); other values of `on`, and port 0 with `on` other than 1, do nothing. API_ERR_NO_ERROR;
 * API_ERR_INVALID_TTY for a port above 11 or for port 0 with `on` 1; API_ERR_OPEN_FILE when the
 * file cannot be created. */
ORV_API int32_t API_Debug_SetPortLog(uint32_t port, int32_t on);

/* For ports 1 to 11: index[i] = i and state[i] = the mirror flag (1 on, 0 off); entry 0 is left
 * alone. Both arrays hold 12 entries. API_ERR_NO_ERROR, or API_ERR_INVALID_PARAMETERS when
 * either is null. Never blocks. */
ORV_API int32_t API_Debug_GetPortMirrors(int32_t* index, int32_t* state);

/* The same for the log flags. */
ORV_API int32_t API_Debug_GetPortLogs(int32_t* index, int32_t* state);

ORV_EXTERN_C_END

#endif
