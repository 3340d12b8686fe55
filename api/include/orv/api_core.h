/* Start-up and shut-down of the device API.
 *
 * One call starts the modules named in a bit mask, one call stops them. Both run on the caller's
 * thread, before and after every other use of the API, and take no lock of their own: call them
 * from one thread, never from a signal handler or a callback. The tasks the modules start (the PM
 * task, the mount task) are not stopped by API_Cleanup; they end with the process. */
#ifndef ORV_API_CORE_H
#define ORV_API_CORE_H

#include "orv/api_common.h"

ORV_EXTERN_C_BEGIN

/* Bits of the module mask. Bit 0x8 is not used. */
enum ApiModule {
  API_MODULE_BLUETOOTH = 0x1,
  API_MODULE_BUZZER = 0x2,
  API_MODULE_DISPLAY = 0x4,
  API_MODULE_GSM = 0x10,
  API_MODULE_MMI = 0x20, /* pushbuttons */
  API_MODULE_NOR = 0x40,
  API_MODULE_PM = 0x80, /* power management */
  API_MODULE_SIGNAL = 0x100,
  API_MODULE_SPI = 0x200, /* the PMU link */
  API_MODULE_USB = 0x400,
  API_MODULE_WATCHDOG = 0x800,
  API_MODULE_DEVICES = 0x1000,      /* configuration file and device nodes */
  API_MODULE_NOR_DEFAULTS = 0x2000, /* write the default parameter image to NOR */
  API_MODULE_POWER_EVENTS = 0x4000,
  API_MODULE_NOR_FLAG_OFF = 0x8000, /* NOR initialisation flag written as 0 instead of 1 */
  API_MODULE_MOUNT = 0x10000,       /* data-partition mount task */
  API_MODULE_EXTENDER = 0x20000,
  API_MODULE_SERIALUSB = 0x40000,
  API_MODULE_ETH = 0x80000,

  /* The firmware loader's modules. */
  API_LOADER_MODULES = 0x2D7E7
};

/* Starts the modules whose bits are set in `mask`, in the API's fixed order, and adds them to
 * the module mask (repeated calls widen it). First opens "/dev/null" on standard input, output
 * or error where one is closed, so that no device becomes one of them. Prints the banner "orv_api
 * <version>" and one line per failing step on standard output; a failing step does not stop the
 * others. Always opens
 * "/dev/pps" and writes the NOR initialisation flag (nothing is written while NOR is not open),
 * and last creates the process-id file "/var/orv.pid".
 * Returns API_ERR_NO_ERROR, or the code of the last step that failed: a module's own code;
 * API_ERR_PPS_OPEN when "/dev/pps" cannot be opened; API_ERR_CREATE_FILE when the configuration
 * file can be neither read nor written (start-up goes on with the built-in device table) or the
 * process-id file cannot be created.
 * Blocks for the selected modules' start operations (PMU exchanges, device opens); it does not
 * wait for the mount task. */
ORV_API int32_t API_Initialize(int32_t mask);

/* Stops every module in the module mask in the API's fixed order (results ignored), closes the
 * PMU, PPS and GPIO descriptors, switches the mirror and log of serial ports 0 to 11 off, clears
 * the mask and deletes "/var/orv.pid". Reports nothing. Blocks for the stop operations (the
 * buzzer's PMU exchange) and on the PMU lock until the exchange in progress ends. Safe without a
 * preceding API_Initialize. */
ORV_API void API_Cleanup(void);

/* 1 when every bit of `mask` is in the module mask (so 1 for 0), otherwise 0. Never blocks; any
 * thread, also in signal context. */
ORV_API int32_t API_IsInitialized(int32_t mask);

ORV_EXTERN_C_END

#endif
