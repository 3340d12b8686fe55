/* The board's display. */
#ifndef ORV_API_DISPLAY_H
#define ORV_API_DISPLAY_H

#include "orv/api_common.h"

ORV_EXTERN_C_BEGIN

/* Backlight, switched by the power-management unit: one PMU exchange, which holds the
 * process-wide PMU lock and waits 20 ms before its request. Any thread; never a signal handler
 * (the interrupted thread may hold the PMU lock). */

/* Switches the backlight on for 1, off for any other value. API_ERR_NO_ERROR, or a PMU link code
 * (api_pm.h); on success the remembered state follows. */
ORV_API int32_t API_Display_SetBacklight(int32_t on);

/* Asks the PMU whether the backlight is on and stores the answer, 1 (the PMU answers 1) or 0,
 * in *on and in the remembered state. API_ERR_NO_ERROR also when the exchange fails (then *on
 * and the remembered state are left as they were); API_ERR_INVALID_PARAMETERS for a null `on`,
 * with nothing sent. */
ORV_API int32_t API_Display_GetBacklight(int32_t* on);

ORV_EXTERN_C_END

#endif
