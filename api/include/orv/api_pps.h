/* PPS pulse. API_Initialize opens "/dev/pps"; the pulse reaches the process as a GPIO event. */
#ifndef ORV_API_PPS_H
#define ORV_API_PPS_H

#include "orv/api_common.h"

ORV_EXTERN_C_BEGIN

typedef void (*PpsCallback)(void* context);

/* Registers the function called at each PPS pulse, in signal context (keep it short: no locks,
 * no allocation, no stdio), with the signal handler's context argument. Null: 33, nothing
 * changes. Any thread. */
ORV_API int32_t API_PPS_SetCallback(PpsCallback callback);

ORV_EXTERN_C_END

#endif
