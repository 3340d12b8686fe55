/* The board drivers' signals: SIGUSR2 for GPIO events (PPS pulse, USB cable, PMU interrupt) and
 * SIGIO for device changes (USB stick, Ethernet link, USB serial lines). Signals from a sender
 * other than the kernel (uid above 0) are ignored. Also the external-UHF controls, which go
 * through the GPIO driver. */
#ifndef ORV_API_SIGNAL_H
#define ORV_API_SIGNAL_H

#include "orv/api_common.h"

ORV_EXTERN_C_BEGIN

/* Installs the SIGUSR2 handler, opens "/dev/gpio" (3 when it cannot; SIGIO then stays
 * untouched) and installs the SIGIO handler. Returns 0. Called by API_Initialize under
 * API_MODULE_SIGNAL. The handlers run on whichever thread the kernel picks and interrupt
 * blocking calls; the API's own waits resume after them. */
ORV_API int32_t API_Signal_Initialize(void);
/* Restores the default action of SIGUSR2 and SIGIO and closes "/dev/gpio". Returns 0. */
ORV_API int32_t API_Signal_Cleanup(void);

/* External-UHF serial mode (0 or 1) as the GPIO driver holds it; 172 when the request fails or
 * the driver is not open. */
ORV_API int32_t API_UHF_GetSerialMode(int32_t* mode);
/* Selects external-UHF serial mode 0 or 1 (174 for another mode, 172 when the driver's request
 * fails or it is not open) and records the mode's digit in NOR; returns the NOR write's result
 * (0, 79, 80, 83). */
ORV_API int32_t API_UHF_SetSerialMode(int32_t mode);

ORV_EXTERN_C_END

#endif
