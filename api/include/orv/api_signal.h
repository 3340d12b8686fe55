/* The board drivers' signals, and the external-UHF controls that go through the GPIO driver
 * ("/dev/gpio").
 *
 * API_Signal_Initialize installs two process-wide handlers. SIGUSR2 reports GPIO events: the
 * handler reads the driver's event word once and handles bit 0x01 (PPS pulse, api_pps.h), 0x02
 * and 0x04 (USB cable connected, disconnected, api_usb.h) and 0x40 (PMU interrupt: wakes the PM
 * task once started, api_pm.h), in this order. SIGIO reports device changes: the handler re-checks
 * the USB stick, the Ethernet link and the USB serial lines (api_usb.h, api_eth.h), in this order.
 * Only the drivers' signals count: a signal the kernel did not send (kill, sigqueue) or that
 * carries a uid other than 0 is ignored. The handlers run on whichever thread the
 * kernel picks, take no lock and call the user's callbacks there; they are installed without
 * SA_RESTART, so they interrupt blocking calls: the API's own waits resume, an application's
 * own calls may fail with EINTR. */
#ifndef ORV_API_SIGNAL_H
#define ORV_API_SIGNAL_H

#include "orv/api_common.h"

ORV_EXTERN_C_BEGIN

/* Installs the SIGUSR2 and SIGIO handlers, then opens "/dev/gpio" read-write (the driver may
 * signal as soon as it is open), replacing the application's handlers of both signals.
 * API_ERR_NO_ERROR; API_ERR_OPEN_FILE when "/dev/gpio" cannot be opened: SIGUSR2 stays
 * installed, SIGIO goes back to what it was, and a descriptor opened earlier stays in use
 * (without one, every GPIO event is dropped). Start-up's thread; not from a signal handler. */
ORV_API int32_t API_Signal_Initialize(void);
/* Closes "/dev/gpio", so the driver signals no more, then restores the default action of
 * SIGUSR2 and SIGIO. Returns API_ERR_NO_ERROR. Shut-down's thread. */
ORV_API int32_t API_Signal_Cleanup(void);

/* External-UHF serial mode (0 or 1) as the GPIO driver holds it. API_ERR_NO_ERROR;
 * API_ERR_INVALID_PARAMETERS for a null `mode`; API_ERR_UHF_IOCTL when the driver's request
 * fails or "/dev/gpio" is not open. One request, no lock; any thread. */
ORV_API int32_t API_UHF_GetSerialMode(int32_t* mode);
/* Selects external-UHF serial mode 0 or 1 through the GPIO driver, then records the mode's digit
 * in NOR. API_ERR_UHF_INVALID_SERIAL_MODE for another mode and API_ERR_UHF_IOCTL when the
 * request fails or "/dev/gpio" is not open (nothing recorded in either case); else the NOR
 * write's code: API_ERR_NO_ERROR, API_ERR_NOR_SEEK (NOR not open, seek failed) or
 * API_ERR_NOR_WRITE (the mode stays selected). Blocks on the NOR lock; any thread, not in
 * signal context. */
ORV_API int32_t API_UHF_SetSerialMode(int32_t mode);

ORV_EXTERN_C_END

#endif
