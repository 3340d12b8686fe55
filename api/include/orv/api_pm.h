/* Power management: the power-management unit (PMU) behind "/dev/pmu", the PM task that
 * delivers its power events, and its numeric queries.
 *
 * Every exchange with the PMU holds the process-wide PMU lock and sleeps 20 ms before its
 * request, so an operation that talks to the PMU blocks for at least 20 ms per command, plus
 * any exchange another thread has in progress. The extender, the display and the other
 * modules that talk to the PMU share that lock. None of these operations may be called from a
 * signal handler (the interrupted thread may hold the lock). The PMU link codes, which every
 * operation that talks to the PMU returns (here, in api_gnss.h, api_display.h, api_buzzer.h):
 *   API_ERR_SPI_WRITE            the request was not written whole, or "/dev/pmu" is not
 *                                open (before API_PM_Initialize, after API_Cleanup: at once)
 *   API_ERR_SPI_READ             no 4-byte answer
 *   API_ERR_SPI_CHECKSUM         the answer's checksum is wrong
 *   API_ERR_SPI_TRANSMISSION     the driver's no-answer frame: the PMU did not answer
 *   API_ERR_PMU_INVALID_COMMAND  the answer echoes another command
 * No exchange is retried. A null output gives API_ERR_INVALID_PARAMETERS before anything is
 * sent; after a failure an output keeps its value unless stated. */
#ifndef ORV_API_PM_H
#define ORV_API_PM_H

#include "orv/api_common.h"

ORV_EXTERN_C_BEGIN

/* Receives a power event: bits 0-7 and 8-15 are the PMU firmware's event word, passed as is.
 * Called on the PM task (real-time, FIFO 65), not holding the PMU lock: it may call the PMU
 * operations, but events wait while it runs (none is lost: each interrupt is counted). */
typedef void (*PowerEventCallback)(int32_t event);

/* Start-up step of the PMU link; the lock needs no set-up, so it does nothing and returns
 * API_ERR_NO_ERROR. Its module bit makes shut-down call API_PM_Cleanup. Never blocks. */
ORV_API int32_t API_SPI_Initialize(void);

/* Opens "/dev/pmu" and starts the PM task (real-time, FIFO 65), which reads one power event per
 * PMU interrupt. API_ERR_NO_ERROR; API_ERR_PMU_OPEN when the device cannot be opened (a
 * descriptor opened earlier stays in use); API_ERR_PMU_SEMAPHORE_CREATE or
 * API_ERR_PMU_THREAD_CREATE when the task's semaphore or thread cannot be created (a later call
 * tries again). Called
 * again, it reopens the device and keeps the running task. Blocks on the PMU lock for the swap
 * of descriptors. Start-up's thread, before other PMU use. */
ORV_API int32_t API_PM_Initialize(void);

/* Shut-down of the PMU link: waits on the PMU lock until no exchange is in progress, then
 * returns API_ERR_NO_ERROR. The lock stays usable, so the PM task and a later start-up are
 * safe; API_Cleanup closes the device afterwards. Not while holding the PMU lock. */
ORV_API int32_t API_PM_Cleanup(void);

/* Sets the function the PM task calls with each power event, before or after start-up (events
 * read while none is set are dropped). API_ERR_PMU_NULL_CALLBACK for null, keeping the previous
 * one; else API_ERR_NO_ERROR. Never blocks; any thread, also in signal context. */
ORV_API int32_t API_PM_SetCallback(PowerEventCallback callback);

/* Asks the PMU to report power events (command 0x7E): one exchange; the PMU link codes. Any
 * thread. */
ORV_API int32_t API_PM_EnablePowerEvents(void);

/* Sends the PMU command 0xFD and waits for its acknowledgement: one exchange; the PMU link
 * codes. Any thread. */
ORV_API int32_t API_PM_CommandFD(void);

/* Board temperature in degrees Celsius, -30.00 to 225.99. Two exchanges under one holding of
 * the PMU lock; when the second fails, *celsius keeps the whole degrees of the first. The PMU
 * link codes. Any thread. */
ORV_API int32_t API_PM_GetTemperature(float* celsius);

/* Battery presence, from the two battery flags (two exchanges under one holding of the PMU
 * lock, whatever the selector). Selector 0 or 1: *status = 1 when that battery's flag is set,
 * else API_ERR_PMU_INVALID_COMMAND with *status untouched. Selector 2: *status = 0 (battery 0),
 * 2 (battery 1 only) or 3 (neither). Any other selector: *status = 4. Else the PMU link codes.
 * Any thread. */
ORV_API int32_t API_PM_GetBatteryStatus(int32_t selector, int32_t* status);

/* Level (percent) and voltage of battery 0 or 1, or with selector 2 of the supply battery
 * (level always 100 once the PMU answered). API_ERR_NO_BATTERY when the battery is absent
 * (battery 1: level and voltage 0; supply battery: voltage 0); API_ERR_PMU_INVALID_COMMAND when
 * the PMU reports battery 0's volts or level invalid; else the PMU link codes. Values read before
 * a failure stay stored. API_ERR_INVALID_PARAMETERS (nothing sent or stored) for null outputs
 * or another selector. Up to three exchanges under one holding of the PMU lock. Any thread. */
ORV_API int32_t API_PM_GetBatteryLevel(int32_t selector, float* level, float* voltage);

/* Power status as the PMU reports it, 0, 1 or 2, and 9 for any other answer. One exchange; the
 * PMU link codes. Any thread. */
ORV_API int32_t API_PM_GetPowerStatus(int32_t* status);

ORV_EXTERN_C_END

#endif
