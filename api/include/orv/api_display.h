/* The board's display. */
#ifndef ORV_API_DISPLAY_H
#define ORV_API_DISPLAY_H

#include "orv/api_common.h"

ORV_EXTERN_C_BEGIN

/* Backlight, switched by the power-management unit: one PMU exchange, which holds the
 * process-wide PMU lock and waits 20 ms before its request. Any thread; never a signal handler
 * (the interrupted thread may hold the PMU lock). */

/* Switches the backlight on for 1, off for any other value. Returns 0 or a PMU link code (26 to
 * 29, 36); on success the remembered state follows. */
ORV_API int32_t API_Display_SetBacklight(int32_t on);

/* Asks the PMU whether the backlight is on and stores the remembered state, 1 or 0, in *on.
 * Returns 0 even when the PMU does not answer (then *on is left as it was); 7 for a null *on. */
ORV_API int32_t API_Display_GetBacklight(int32_t* on);

ORV_EXTERN_C_END

#endif
