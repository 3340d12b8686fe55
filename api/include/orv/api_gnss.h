/* Control lines of the GNSS receiver, driven and read through the power-management unit.
 *
 * Levels are 1 (high) and 0 (low). Each operation is one PMU exchange under the process-wide
 * PMU lock, with its 20 ms wait before the request, so it blocks for at least 20 ms, plus any
 * exchange another thread has in progress. Any thread; never a signal handler (the interrupted
 * thread may hold the PMU lock). Each returns API_ERR_NO_ERROR or a PMU link code (api_pm.h);
 * a setting given a level its line does not take returns API_ERR_GNSS_PIN_LEVEL and a query
 * given a null output API_ERR_INVALID_PARAMETERS, both before the lock and with nothing sent.
 * A query stores 1 when the PMU answers 1 and 0 for any other answer; after a failure the
 * output is untouched. */
#ifndef ORV_API_GNSS_H
#define ORV_API_GNSS_H

#include "orv/api_common.h"

ORV_EXTERN_C_BEGIN

/* Reads the receiver's status line. */
ORV_API int32_t API_GNSS_GetStatusPin(int32_t* level);

/* Reads control line 1. */
ORV_API int32_t API_GNSS_GetPin1Level(int32_t* level);
/* Drives control line 1: high for 1, low for any other value (never API_ERR_GNSS_PIN_LEVEL). */
ORV_API int32_t API_GNSS_SetPin1Level(int32_t level);

/* Reads control line 2. */
ORV_API int32_t API_GNSS_GetPin2Level(int32_t* level);
/* Drives control line 2 to 0 or 1; 2 or more returns API_ERR_GNSS_PIN_LEVEL. */
ORV_API int32_t API_GNSS_SetPin2Level(uint32_t level);

/* Reads control line 3. */
ORV_API int32_t API_GNSS_GetPin3Level(int32_t* level);
/* Drives control line 3 to 0 or 1; any other value returns API_ERR_GNSS_PIN_LEVEL. */
ORV_API int32_t API_GNSS_SetPin3Level(int32_t level);

/* Reads control line 4. */
ORV_API int32_t API_GNSS_GetPin4Level(int32_t* level);
/* Drives control line 4 to 0 or 1; 2 or more returns API_ERR_GNSS_PIN_LEVEL. */
ORV_API int32_t API_GNSS_SetPin4Level(uint32_t level);

ORV_EXTERN_C_END

#endif
