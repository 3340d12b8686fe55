/* I/O extender ("/dev/extender"): two 8-pin ports, A and B. Pins are numbered 1 to 8.
 *
 * The extender shares the PMU's bus: every single register read or write holds the
 * process-wide PMU lock, so these operations may wait for a PMU exchange in progress (each at
 * least 20 ms). Any thread; never a signal handler (the interrupted thread may hold the PMU
 * lock). Before API_Extender_Init, after a failed open and after API_Extender_Cleanup the pin
 * operations touch no device and return API_ERR_EXTENDER_READ. A pin outside 1 to 8 gives
 * API_ERR_EXTENDER_INVALID_GPIO before anything else. */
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

/* Opens the extender (a device opened earlier is closed) and sets the working directions (port
 * A pin 2 an input, every other pin an output) after latching each port's present levels, so
 * that no output changes level. Stops at the first failure: API_ERR_EXTENDER_OPEN when the open
 * fails, API_ERR_EXTENDER_READ or API_ERR_EXTENDER_WRITE when a register access fails (the
 * device then stays open); else API_ERR_NO_ERROR. */
ORV_API int32_t API_Extender_Init(void);
/* Closes the extender. API_ERR_NO_ERROR, also when it was not open; API_ERR_EXTENDER_CLEANUP
 * when the close fails (it counts as closed anyway). Blocks on the PMU lock until a register
 * access in progress ends; a pin operation after it touches no device. Not with the PMU lock
 * held. */
ORV_API int32_t API_Extender_Cleanup(void);
/* Stores the pin's level (1 high, 0 low) in *level, for input and output pins alike.
 * API_ERR_NO_ERROR; API_ERR_INVALID_PARAMETERS for a null `level`; API_ERR_EXTENDER_READ when
 * the read fails or the extender is not open. */
ORV_API int32_t API_Extender_GetGPIO(ExtenderPort port, uint8_t pin, int32_t* level);
/* Drives an output pin high (level non-zero) or low: a read-modify-write of the port's level
 * register, written even when unchanged. API_ERR_NO_ERROR; API_ERR_EXTENDER_FORCE_INPUT when
 * the pin is an input (nothing written); API_ERR_EXTENDER_READ, API_ERR_EXTENDER_WRITE when a
 * register access fails. The PMU lock is released between read and write: two threads changing
 * pins of one port at once must serialise themselves. */
ORV_API int32_t API_Extender_SetGPIO(ExtenderPort port, uint8_t pin, int32_t level);
/* Makes the pin an output (output non-zero) or an input: a read-modify-write of the port's
 * direction register, under the same rule. API_ERR_NO_ERROR; API_ERR_EXTENDER_READ,
 * API_ERR_EXTENDER_WRITE when a register access fails. */
ORV_API int32_t API_Extender_SetGPIODirection(ExtenderPort port, uint8_t pin, int32_t output);

ORV_EXTERN_C_END

#endif
