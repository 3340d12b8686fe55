/* Buzzer, driven through PMU commands. Each exchange holds the PMU lock for at least 20 ms;
 * application threads only, never a signal handler. */
#ifndef ORV_API_BUZZER_H
#define ORV_API_BUZZER_H

#include "orv/api_common.h"

ORV_EXTERN_C_BEGIN

/* Nothing to prepare; returns 0. API_Initialize calls it under API_MODULE_BUZZER. */
ORV_API int32_t API_Buzzer_Init(void);
/* Sounds the buzzer: sends the PMU tone code for frequency_hz (interpolated between the tone
 * table's points; 305 Hz or below and 4651 Hz or above give the lowest tone code 255), then
 * the parameter byte, then the start command. Stops at the first failing exchange and returns
 * its PMU link code; 0 on success. */
ORV_API int32_t API_Buzzer_Set(uint32_t frequency_hz, uint8_t parameter);
/* Switches the buzzer off; returns the PMU link code. */
ORV_API int32_t API_Buzzer_Cleanup(void);

ORV_EXTERN_C_END

#endif
