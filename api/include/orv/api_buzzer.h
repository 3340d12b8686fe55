/* Buzzer, driven through PMU commands. Each exchange holds the process-wide PMU lock and waits
 * 20 ms before its request. Any thread; never a signal handler (the interrupted thread may hold
 * the PMU lock). */
#ifndef ORV_API_BUZZER_H
#define ORV_API_BUZZER_H

#include "orv/api_common.h"

ORV_EXTERN_C_BEGIN

/* Nothing to prepare; returns API_ERR_NO_ERROR. API_Initialize calls it under
 * API_MODULE_BUZZER. Never blocks. */
ORV_API int32_t API_Buzzer_Init(void);
/* Sounds the buzzer: sends the PMU tone code for frequency_hz (interpolated between the tone
 * table's points; 305 Hz or below and 4651 Hz or above give the lowest tone, code 255), then
 * the parameter byte, then the start command: three exchanges, each its own holding of the PMU
 * lock. Stops at the first failing exchange and returns its PMU link code (api_pm.h), so a
 * failure after the first leaves the new tone stored without a start; else API_ERR_NO_ERROR. */
ORV_API int32_t API_Buzzer_Set(uint32_t frequency_hz, uint8_t parameter);
/* Switches the buzzer off: one exchange; API_ERR_NO_ERROR or a PMU link code. API_Cleanup calls
 * it under API_MODULE_BUZZER. */
ORV_API int32_t API_Buzzer_Cleanup(void);

ORV_EXTERN_C_END

#endif
