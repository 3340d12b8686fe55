/* Start-up and shut-down of the device API.
 *
 * One call starts the modules named in a bit mask, one call stops them. Both run on the caller's
 * thread, before and after every other use of the API, and take no lock: call them from one
 * thread only, never from a signal handler or a callback. */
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
 * the module mask (repeated calls widen it). Prints a banner and one line per failing step on
 * standard output; a failing step does not stop the others. Opens "/dev/pps", writes the NOR
 * initialisation flag and, last, the process-id file "/var/orv.pid". Returns 0, or the code of
 * the last step that failed: a module's own code, 41 when "/dev/pps" cannot be opened, 5 when
 * the configuration file can be neither read nor written (start-up goes on with the built-in
 * device table) or the process-id file cannot be created. Blocks on the modules' start-up. */
ORV_API int32_t API_Initialize(int32_t mask);

/* Stops every module in the module mask in the API's fixed order, closes the shared
 * descriptors, switches the serial mirrors and logs off, clears the mask and deletes
 * "/var/orv.pid". Reports nothing. Safe without a preceding API_Initialize. */
ORV_API void API_Cleanup(void);

/* 1 when every bit of `mask` is in the module mask (so 1 for 0), otherwise 0. Any thread. */
ORV_API int32_t API_IsInitialized(int32_t mask);

ORV_EXTERN_C_END

#endif
