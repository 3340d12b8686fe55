/* The GSM/GPRS modem on serial port 1 ("gsm_iface"): its task, start-up and power, the AT
 * command transport and circuit-switched data calls.
 *
 * One thread, the GSM task, reads the modem's port: it sorts what it reads into the answer of
 * the command in progress and the user data of a connected call, and reacts to the modem's own
 * result lines ("CONNECT", "NO CARRIER", "RING"). The application creates it with
 * API_Task_Create before it starts the module (API_Initialize with API_MODULE_GSM or
 * API_GSM_Initialize): create the task first, without it no answer is ever read and start-up
 * fails with API_ERR_GSM_ATE0_NOT_ACKED.
 *
 * Commands and call data share the port. A command made during a call pauses it: the driver
 * escapes to command mode ("+++" between guard times of 1 s), makes its exchange, and the call
 * resumes ("ATO") with its buffered data intact. Data writes wait while a command exchange is
 * in progress, so user data never reach the modem in command mode; end events ("NO CARRIER",
 * "ERROR", ...) count only as the modem's own result lines, never inside user data.
 *
 * Waits poll the collected answer every 100 ms: a wait of n seconds makes 10 n + 1 checks.
 * Operations that talk to the modem hold the GSM lock for their exchange; those that switch its
 * power take the PMU lock inside it (GSM lock first, then the PMU lock). None may be called
 * from a signal handler. The connection callback runs without the GSM lock. Results are codes
 * of api_errors.h; power operations also return the PMU link codes listed in api_pm.h. */
#ifndef ORV_API_GSM_H
#define ORV_API_GSM_H

#include "orv/api_common.h"

ORV_EXTERN_C_BEGIN

/* The only task API_Task_Create knows: the GSM task. */
#define API_TASK_GSM 1

/* The size of the modem's answer buffer, the longest answer API_GSM_GetResponse returns. */
#define API_GSM_RESPONSE_SIZE 4096

/* Called, without arguments, once per data connection when it is established: on the GSM task
 * when the modem reports "CONNECT", or on the dialling thread. It runs without the GSM lock;
 * it may write call data or set flags, but it must not wait for the modem (dial, hang-up,
 * commands): on the GSM task such an operation could not read its answer. */
typedef void (*GsmEventCallback)(void);

/* Creates task `task_id` (only API_TASK_GSM) under SCHED_FIFO at `priority` with a 50000-byte
 * stack and prints "Priority of GSM task set to %d and policy FIFO\n". The task waits, reading
 * nothing, until the module starts. API_ERR_NO_ERROR, also when the GSM task exists already
 * (there is one reader of the port); API_ERR_TASK_INIT_ATTRIBUTES, API_ERR_TASK_SET_STACK,
 * API_ERR_TASK_SET_SCHEDULING, API_ERR_TASK_GET_SCHEDULING, API_ERR_TASK_SET_SCHEDULER for the
 * attribute steps; API_ERR_TASK_INVALID_ID for another identifier (nothing created);
 * API_ERR_TASK_CREATE when the thread cannot be created. A refused priority change after the
 * creation is not reported. Any thread; does not block. */
ORV_API int32_t API_Task_Create(int32_t task_id, int32_t priority);

/* Starts the module: opens port 1 (115200 baud, raw, VMIN 1), powers the modem off and on
 * through the PMU, pulses its module signal for 8 s, lets the task read, sends "ATE0",
 * "AT+CFUN=1" and polls "AT+WSTR=1" once a second until the start-up status is 2 ("Modem
 * ready\r") or 60 attempts passed ("Modem not ready: Timeout\r", still a success).
 * API_ERR_NO_ERROR, also when already started (nothing sent); API_ERR_GSM_OPEN,
 * API_ERR_UART_SET_BAUDRATE, API_ERR_UART_SET_CONFIG (port settings); API_ERR_GSM_POWER_OFF,
 * API_ERR_GSM_POWER_ON, API_ERR_GSM_SIGNAL_ON, API_ERR_GSM_SIGNAL_OFF (PMU);
 * API_ERR_GSM_SEND_ATE0, API_ERR_GSM_ATE0_NOT_ACKED (also: no task), API_ERR_GSM_SEND_CFUNC,
 * API_ERR_GSM_CFUNC_NOT_ACKED; for "AT+WSTR=1" API_ERR_GSM_WRITE, API_ERR_GSM_ACK,
 * API_ERR_TIMEOUT, API_ERR_CHAR_CONVERSION, API_ERR_GSM_INVALID_INIT_STATUS. A failure leaves
 * the task parked, the port closed and the modem powered down. Blocks for the whole sequence
 * (at least 10.5 s of power and signal waits). The start-up thread; not from the callback. */
ORV_API int32_t API_GSM_Initialize(void);

/* Stops the module: parks the task (waiting until it has stopped reading), ends a call's data
 * (a blocked reader returns API_ERR_GSM_CONNECTION), closes the port. The modem's power and the
 * task are left as they are; a later API_GSM_Initialize starts again. API_ERR_NO_ERROR. Blocks
 * until the task has parked. The shut-down thread; not from the callback. */
ORV_API int32_t API_GSM_Cleanup(void);

/* Switches the modem's power: `on` 1 on (then sleeps 1 s), any other value off (the task stops
 * reading; sleeps 0.5 s for 0, 1 s otherwise). API_ERR_NO_ERROR or a PMU link code
 * (API_ERR_SPI_WRITE, API_ERR_SPI_READ, ...). Blocks on the PMU lock. Any thread. */
ORV_API int32_t API_GSM_SetPower(int32_t on);

/* Asserts (`on` 1) or releases (0) the modem's module signal: the signal is read first and left
 * alone when already so; asserting it then waits the modem's 8 s start time. API_ERR_NO_ERROR or
 * a PMU link code. Blocks on the PMU lock. Any thread. */
ORV_API int32_t API_GSM_SetModuleSignal(int32_t on);

/* The PMU's GSM state: *value 1 when the PMU reports 1, otherwise 0. API_ERR_NO_ERROR,
 * API_ERR_INVALID_PARAMETERS for a null `value`, or a PMU link code. Blocks on the PMU lock. */
ORV_API int32_t API_GSM_GetPmuState(int32_t* value);

/* Registers the connection callback. API_ERR_NO_ERROR; API_ERR_GSM_NULL_CALLBACK for null (the
 * previous callback stays). Never blocks; any thread. */
ORV_API int32_t API_GSM_SetCallback(GsmEventCallback callback);

/* Sends one command line `command` (its "\r" included) after escaping from a call, waits 10 s
 * for "OK", then resumes a call it paused ("ATO"), as every query does. API_ERR_NO_ERROR;
 * API_ERR_INVALID_PARAMETERS for null; API_ERR_GSM_ACK when the answer holds "ERROR";
 * API_ERR_TIMEOUT; API_ERR_GSM_WRITE; the escape's and the resume's codes (the command's own
 * failure first). Holds the GSM lock. Any thread but the GSM task. */
ORV_API int32_t API_GSM_SendCommand(const char* command);

/* An addition to the command transport: copies the modem's answer to the last
 * API_GSM_SendCommand (at most size - 1 bytes, then a terminating zero byte) into `buffer` and
 * its length into *length (may be null). Zero bytes inside the answer are copied as they are.
 * API_ERR_NO_ERROR; API_ERR_INVALID_PARAMETERS for a null buffer or a size below 1. Never
 * waits for the modem; any thread. */
ORV_API int32_t API_GSM_GetResponse(char* buffer, int32_t size, int32_t* length);

/* Dials `number` ("ATD" number "\r") after the start-up status check and waits up to 30 s for
 * the outcome: API_ERR_NO_ERROR when connected ("CONNECT" or "OK"); API_ERR_CSD_BUSY,
 * API_ERR_CSD_NO_ANSWER, API_ERR_CSD_NO_CARRIER (also for a call that ended before it was
 * taken up); API_ERR_CSD_DIAL_TIMEOUT after hanging up ("ATH") when no outcome came;
 * API_ERR_INVALID_PARAMETERS (nothing sent) for a null or empty number, one longer than 1019
 * characters, or one with a character that is no dial character (digits, + * # A-D a-d , W w
 * P p T t); the transport's codes. Holds the GSM lock; the callback runs after it is released.
 * Any thread but the GSM task. */
ORV_API int32_t API_GSM_CSD_Dial(const char* number);

/* As API_GSM_CSD_Dial, returning once the dial command was written; collect the outcome with
 * API_GSM_CSD_PollDial. */
ORV_API int32_t API_GSM_CSD_DialNoWait(const char* number);

/* Checks once for the outcome of the last dial: API_ERR_NO_ERROR when connected, the outcome
 * codes as API_GSM_CSD_Dial; with no outcome yet API_ERR_CSD_NO_CONNECTION when
 * `hang_up_if_pending` is 0, otherwise hangs up and returns API_ERR_CSD_DIAL_TIMEOUT. Takes the
 * GSM lock (briefly, unless it hangs up). Any thread but the GSM task. */
ORV_API int32_t API_GSM_CSD_PollDial(int32_t hang_up_if_pending);

/* Stores `count` as the redial setting (NOR 0x39005, its first character) and redials the last
 * number ("ATDL") up to `count` times, each as API_GSM_CSD_Dial waits. API_ERR_NO_ERROR at the
 * first connection or for a count of 0 or less (nothing dialled); else the last attempt's code,
 * the NOR write's code or the transport's. Holds the GSM lock. Any thread but the GSM task. */
ORV_API int32_t API_GSM_CSD_Redial(int32_t count);

/* Stores the automatic-dial setting (NOR 0x39004); when `enable` is not 0, dials the SIM's first
 * phone-book entry ("ATD>SM1") as API_GSM_CSD_Dial does. Then resumes a paused call. Codes as
 * API_GSM_CSD_Dial and the NOR write's. Holds the GSM lock. Any thread but the GSM task. */
ORV_API int32_t API_GSM_CSD_SetAutoDial(int32_t enable);

/* The stored automatic-dial setting: *value 0 when the byte is '0', else 1. API_ERR_NO_ERROR;
 * API_ERR_PSD_GET_AUTODIAL when NOR cannot be read; API_ERR_INVALID_PARAMETERS for null. */
ORV_API int32_t API_GSM_CSD_GetAutoDial(int32_t* value);

/* The stored redial count (one digit). API_ERR_NO_ERROR; API_ERR_PSD_GET_REDIAL when NOR cannot
 * be read; API_ERR_CHAR_CONVERSION when the byte is no digit; API_ERR_INVALID_PARAMETERS. */
ORV_API int32_t API_GSM_CSD_GetRedialCount(int32_t* value);

/* Hangs the call up ("ATH", after escaping from it). API_ERR_NO_ERROR: the buffered data are
 * dropped and a blocked reader returns API_ERR_GSM_CONNECTION; else the transport's codes.
 * Holds the GSM lock. Any thread but the GSM task. */
ORV_API int32_t API_GSM_CSD_HangUp(void);

/* Writes `length` bytes of call data, once no command exchange is in progress (resuming a
 * paused call first). API_ERR_NO_ERROR with *written the count; API_ERR_CSD_NO_CONNECTION
 * without a connected call (nothing written); API_ERR_GSM_CONNECTION when the call has ended;
 * API_ERR_GSM_WRITE for a short or failed write (*written the count that went); the resume's
 * codes; API_ERR_INVALID_PARAMETERS for null pointers or a negative length. Blocks on the GSM
 * lock and the port. Any thread, the callback included. */
ORV_API int32_t API_GSM_CSD_Write(const void* data, int32_t length, int32_t* written);

/* Reads up to `maximum` bytes of call data into `destination`, blocking until some arrive:
 * API_ERR_NO_ERROR with *count the bytes taken; API_ERR_GSM_CONNECTION (*count 0) once the call
 * ended and every buffered byte was read, or when the module stops; API_ERR_PSD_NEGATIVE_READ
 * for a negative maximum and API_ERR_CSD_NO_CONNECTION without a call (both leave *count);
 * API_ERR_INVALID_PARAMETERS for null pointers; the resume's codes. Any thread but the GSM
 * task; one reader at a time. */
ORV_API int32_t API_GSM_CSD_Read(void* destination, int32_t maximum, int32_t* count);

ORV_EXTERN_C_END

#endif
