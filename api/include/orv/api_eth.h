/* Ethernet link state: the link is up while "/var/netlink" exists. Changes are found at each
 * SIGIO by the signal module (API_MODULE_SIGNAL, api_signal.h). */
#ifndef ORV_API_ETH_H
#define ORV_API_ETH_H

#include "orv/api_common.h"

ORV_EXTERN_C_BEGIN

/* Receives 0 when the link comes up, -1 when it goes down. */
typedef void (*EthCallback)(int32_t presence);

/* A non-null callback replaces the stored one. When the link is up, records it and calls the
 * callback with 0 on the caller's thread; when it is down nothing changes. Later changes reach
 * the callback in signal context (keep it short: no locks, no allocation, no stdio). Returns
 * API_ERR_NO_ERROR. Does not block; any thread. API_Initialize calls it under API_MODULE_ETH. */
ORV_API int32_t API_ETH_Init(EthCallback callback);
/* Copies the link state (1 up, 0 down). API_ERR_NO_ERROR; API_ERR_INVALID_PARAMETERS for a
 * null `state`. Never blocks; any thread, also in signal context. */
ORV_API int32_t API_ETH_GetState(int32_t* state);

ORV_EXTERN_C_END

#endif
