/* Hardware watchdog ("/dev/watchdog"). API_Initialize starts it under API_MODULE_WATCHDOG with a
 * 20 s time-out; API_Cleanup neither stops nor closes it. Once started, the application must
 * feed it within the time-out. The keep-alive byte 'V' is also the Linux watchdog's
 * magic-close character, which lets the watchdog stop when its device is closed. */
#ifndef ORV_API_WATCHDOG_H
#define ORV_API_WATCHDOG_H

#include "orv/api_common.h"

ORV_EXTERN_C_BEGIN

/* mode 1: opens the watchdog, which then runs (once open, a later start keeps the device);
 * replaces the stored time-out (initially 60 s) when timeout_s is not 0 and applies it.
 * API_ERR_WATCHDOG_OPEN when the open fails (nothing changes); API_ERR_WATCHDOG_SET_TIMEOUT
 * when the time-out cannot be applied (the device stays open).
 * mode 0: after a successful start, writes the magic 'V' so that the watchdog stops when
 * API_Watchdog_Close closes it; API_ERR_WATCHDOG_WRITE when that write fails, and without a
 * write when the watchdog was closed before it was stopped (it runs on). Before a start, and for
 * other modes, nothing. Else API_ERR_NO_ERROR. Blocks only in the driver's calls. One thread at
 * a time; not from a signal handler. */
ORV_API int32_t API_Watchdog_Init(int32_t timeout_s, int32_t mode);
/* Feeds the watchdog (one 'V'). API_ERR_WATCHDOG_KEEP_ALIVE when the write fails;
 * API_ERR_NO_ERROR otherwise, also when not open (nothing written). One write, no lock: any
 * thread, also in signal context. */
ORV_API int32_t API_Watchdog_KeepAlive(void);
/* Closes the watchdog's descriptor if open; always API_ERR_NO_ERROR. Not from a signal
 * handler. */
ORV_API int32_t API_Watchdog_Close(void);

ORV_EXTERN_C_END

#endif
