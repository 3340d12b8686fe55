/* Hardware watchdog ("/dev/watchdog"). Started by API_Initialize under API_MODULE_WATCHDOG with
 * a 20 s time-out. Call from application threads, never from a signal handler. */
#ifndef ORV_API_WATCHDOG_H
#define ORV_API_WATCHDOG_H

#include "orv/api_common.h"

ORV_EXTERN_C_BEGIN

/* mode 1: opens the watchdog (20 on failure), replaces the stored time-out (initially 60 s)
 * when timeout_s is not 0 and applies it (21 on failure); the watchdog then runs and must be
 * fed within the time-out. mode 0: when started, writes the magic 'V' that lets it stop at the
 * close (23 on failure). Other modes do nothing. Returns 0 on success. */
ORV_API int32_t API_Watchdog_Init(int32_t timeout_s, int32_t mode);
/* Feeds the watchdog (one 'V'); 22 when the write fails, 0 otherwise (also when not open). */
ORV_API int32_t API_Watchdog_KeepAlive(void);
/* Closes the watchdog's descriptor if open; always 0. */
ORV_API int32_t API_Watchdog_Close(void);

ORV_EXTERN_C_END

#endif
