/* PPS pulse. API_Initialize opens "/dev/pps" (API_ERR_PPS_OPEN when it cannot) and API_Cleanup
 * closes it; the pulse reaches the process as bit 0x01 of a GPIO event, so the callback needs
 * the signal module (API_MODULE_SIGNAL, api_signal.h). */
#ifndef ORV_API_PPS_H
#define ORV_API_PPS_H

#include "orv/api_common.h"

ORV_EXTERN_C_BEGIN

/* Called at each PPS pulse, in signal context (keep it short: no locks, no allocation, no
 * stdio), with the SIGUSR2 handler's context argument. */
typedef void (*PpsCallback)(void* context);

/* Registers the function called at each PPS pulse, replacing the previous one.
 * API_ERR_NO_ERROR; API_ERR_PPS_NULL_CALLBACK for null, with nothing changed. Never blocks; any
 * thread, also in signal context. */
ORV_API int32_t API_PPS_SetCallback(PpsCallback callback);

ORV_EXTERN_C_END

#endif
