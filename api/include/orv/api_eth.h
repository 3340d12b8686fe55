/* Ethernet link state: the link is up while "/var/netlink" exists. */
#ifndef ORV_API_ETH_H
#define ORV_API_ETH_H

#include "orv/api_common.h"

ORV_EXTERN_C_BEGIN

typedef void (*EthCallback)(int32_t presence);

/* A non-null callback replaces the stored one. When the link is up, records it and calls the
 * callback with 0. Later changes reach the callback, in signal context, with 0 (up) or -1
 * (down). Started by API_Initialize under API_MODULE_ETH. Returns 0. */
ORV_API int32_t API_ETH_Init(EthCallback callback);
/* Copies the link state (1 up, 0 down); returns 0. Any thread or signal context. */
ORV_API int32_t API_ETH_GetState(int32_t* state);

ORV_EXTERN_C_END

#endif
