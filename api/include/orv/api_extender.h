/* I/O extender ("/dev/extender"): two 8-pin ports, A and B. Pins are numbered 1 to 8. Every
 * register access holds the process-wide PMU lock, so these operations may block behind a PMU
 * exchange; call them from application threads, never from a signal handler. */
#ifndef ORV_API_EXTENDER_H
#define ORV_API_EXTENDER_H

#include "orv/api_common.h"

ORV_EXTERN_C_BEGIN

/* Port selector: any non-zero value selects port A, zero port B. */
typedef int32_t ExtenderPort;
#define EXTENDER_PORT_A ((ExtenderPort)1)
#define EXTENDER_PORT_B ((ExtenderPort)0)

/* Port A, pin 5: powers the ECP when driven high. */
#define EXTENDER_ECP_POWER_PIN ((uint8_t)5)

/* Opens the extender and sets the working directions (port A pin 2 an input, every other pin an
 * output) after latching each port's present levels, so that no output changes level.
 * Returns 0, 193 (open), 194 (write) or 195 (read). */
ORV_API int32_t API_Extender_Init(void);
/* Closes the extender; later pin operations return 195. Returns 0, or 196 when the close
 * failed. */
ORV_API int32_t API_Extender_Cleanup(void);
/* Stores the pin's level (1 high, 0 low) in *level. Returns 0, 195 (read failed or not
 * initialised) or 197 (pin outside 1 to 8). */
ORV_API int32_t API_Extender_GetGPIO(ExtenderPort port, uint8_t pin, int32_t* level);
/* Drives an output pin high (level non-zero) or low: a read-modify-write of the port's level
 * register. Returns 0, 194, 195, 197, or 198 when the pin is an input. Two threads changing
 * pins of one port at once must serialise: the lock is released between read and write. */
ORV_API int32_t API_Extender_SetGPIO(ExtenderPort port, uint8_t pin, int32_t level);
/* Makes the pin an output (output non-zero) or an input. Returns 0, 194, 195 or 197. */
ORV_API int32_t API_Extender_SetGPIODirection(ExtenderPort port, uint8_t pin, int32_t output);

ORV_EXTERN_C_END

#endif
