/* The Bluetooth module on serial port 3 ("bt_iface"): its configuration through the module's
 * text commands, and the serial-port-profile (SPP) link to a phone or PC.
 *
 * The module is in command mode (it takes command lines and answers in text) or, while a remote
 * device is connected, in data mode (every byte is payload of the link). The Bluetooth task
 * (real-time, FIFO 20) is the only reader of the port: in command mode it collects the module's
 * answers, in data mode it moves the payload into a 4096-byte ring that API_Bluetooth_Read
 * empties; API_Bluetooth_Write sends payload straight to the port. When the ring is full the
 * task stops reading the port until the reader makes room (the line's RTS/CTS flow control
 * holds the module meanwhile): no payload is overwritten. The module's protocol has no framing,
 * so the exact text "NO CARRIER" inside received payload ends the link.
 *
 * Configuration during a link: a configuration operation leaves data mode with the escape
 * ("+++" between 1 s of silence before and after, answered "READY."), sends its command, and
 * re-selects data mode ("SELECT 0" and 1 s of silence), so it costs at least 4 s. Meanwhile a
 * blocked API_Bluetooth_Read keeps waiting and API_Bluetooth_Write is held back, so payload never
 * lands next to the escape or in command mode. Payload the remote sends while the module is in
 * command mode is dropped by the module's re-selection, and payload that shares a read with the
 * escape's "READY." or that comes in the first read after a command phase just before "NO
 * CARRIER" is dropped too: that is how the module's protocol works.
 *
 * Threads: the configuration operations may be called from any application thread (never from
 * a signal handler or the link callback); they are serialised by the module's command lock and
 * block on it, on the module's answers (up to 10 s each) and on the guard times. Results: 0 is
 * API_ERR_NO_ERROR; API_ERR_BT_WRITE when a command line could not be written whole (also before
 * API_Bluetooth_init: the port is not open), API_ERR_BT_INVALID_MODE when the escape was not
 * answered, API_ERR_TIMEOUT when an awaited answer did not come, API_ERR_INVALID_PARAMETERS for
 * a null or negative argument where one is needed, or text the module cannot take (then nothing
 * is sent). An operation that had to leave data mode re-selects it at its end on every path; a
 * failed re-selection is its result when the operation itself succeeded. */
#ifndef ORV_API_BLUETOOTH_H
#define ORV_API_BLUETOOTH_H

#include "orv/api_common.h"

ORV_EXTERN_C_BEGIN

/* Buffer sizes of the getters, terminating NUL included. */
#define API_BT_NAME_SIZE 64    /* a name has at most 63 characters */
#define API_BT_PIN_SIZE 16     /* a PIN at most 15 */
#define API_BT_CLASS_SIZE 16   /* a device class at most 15 */
#define API_BT_VERSION_SIZE 16 /* a firmware version at most 15 */
#define API_BT_ADDRESS_SIZE 6  /* a device address, first byte first */
#define API_BT_COMMAND_MAX 510 /* characters of one command line */

/* Called on the Bluetooth task when a link opens or data mode is re-selected after a
 * configuration call: a bare notification, the payload is fetched with API_Bluetooth_Read. It
 * must return quickly and must not block, call a configuration operation, API_Bluetooth_Read or
 * API_Bluetooth_Write: the task reads nothing while it runs. */
typedef void (*BluetoothCallback)(void);

/* ---- Start-up and shut-down --------------------------------------------------------------- */

/* Opens port 3 (raw, RTS/CTS, 115200 baud; a read returns as soon as one byte is there), starts
 * the Bluetooth task and sets the module up: "INFO" (awaits "READY."), "SET CONTROL ECHO 5",
 * "SET BT PAGEMODE 3 2000 1", "SET BT ROLE 0 f 7d00", "RESET" (awaits "READY."); a module that
 * fails this is reset through the PMU (command 0xD3), awaited and set up once more. Then the
 * serial-port profile is enabled (API_Bluetooth_SetProfile(1)). Prints "Priority of bt task set
 * to 20 and policy FIFO" (or "Can't change priority of bt task"). Results: API_ERR_NO_ERROR;
 * API_ERR_ALLOCATION (no ring), API_ERR_BT_OPEN (port not opened), API_ERR_UART_SET_BAUDRATE,
 * API_ERR_BT_SEMAPHORE_CREATE (no wake-up descriptor) and API_ERR_BT_TASK_CREATE (no task): each
 * at once, with the port closed again; API_ERR_BT_WRITE, API_ERR_BT_NOT_READY when the module did
 * not answer "READY." even after the PMU reset; the results of API_Bluetooth_SetProfile. Called
 * again without API_Bluetooth_Cleanup, it runs the set-up only (one task, one port). Start-up's
 * thread; blocks about 3 s on a module that answers, 30 s on a silent one. */
ORV_API int32_t API_Bluetooth_init(void);

/* Stops the task (it is woken and joined), releases a blocked API_Bluetooth_Read (it returns
 * API_ERR_BT_DISCONNECTED), frees the ring, closes port 3 and forgets the link and the settings
 * read from the module (a later start-up reads them again). API_ERR_NO_ERROR, also when not
 * started. Blocks on the command lock while a configuration operation runs. Not while another
 * thread is inside API_Bluetooth_Write. Shut-down's thread. */
ORV_API int32_t API_Bluetooth_Cleanup(void);

/* ---- Commands and configuration ----------------------------------------------------------- */

/* Sends one command line (`command` and a line feed) without awaiting an answer. "DEBUG" sends
 * nothing and makes the task print a line for each read. During a link the module first leaves
 * data mode with the escape (API_ERR_BT_INVALID_MODE when not answered) and stays in command
 * mode: the application returns to data mode with "END", which sends only the re-selection.
 * API_ERR_INVALID_PARAMETERS for null, more than API_BT_COMMAND_MAX characters or a control
 * character (a CR or LF would start another command). Blocks on the command lock and, during a
 * link, about 2 s plus the escape's answer. */
ORV_API int32_t API_Bluetooth_SendCommand(const char* command);

/* With `buffer` null: sends "INFO" and awaits "Firmware version <word>" (API_ERR_TIMEOUT after
 * 10 s); the word is kept and its length stored in *length. With a buffer (at least
 * API_BT_VERSION_SIZE bytes): copies the kept version and stores its length, without module
 * traffic (an empty version of length 0 before any query). API_ERR_INVALID_PARAMETERS for a
 * null `length`. */
ORV_API int32_t API_Bluetooth_GetFirmwareVersion(char* buffer, int32_t* length);

/* Sends "SET BT NAME <name>"; once the module took it the name is kept for API_Bluetooth_GetName.
 * A null name does nothing (API_ERR_NO_ERROR). API_ERR_INVALID_PARAMETERS (nothing sent) for more
 * than 63 characters or a control character. */
ORV_API int32_t API_Bluetooth_SetName(const char* name);

/* Sends "SET BT AUTH * <pin>" (authentication on with that PIN); once the module took it the PIN
 * is kept and saved as 16 NUL-padded bytes at NOR 0x39187 (a NOR failure returns its code; the
 * module and the kept PIN already have the new one). A null PIN does nothing (API_ERR_NO_ERROR).
 * API_ERR_INVALID_PARAMETERS (nothing sent) for an empty PIN, more than 15 characters, a blank
 * or a control character. */
ORV_API int32_t API_Bluetooth_SetPin(const char* pin);

/* Authentication on (`enable` non-zero: "SET BT AUTH * <kept PIN>") or off ("SET BT AUTH * ",
 * with the trailing blank). Nothing is saved. */
ORV_API int32_t API_Bluetooth_EnableAuth(int32_t enable);

/* As API_Bluetooth_EnableAuth, then saves the decimal digit of `enable` ("0" or "1"; any other
 * value its first digit, a negative one "-") at NOR 0x39186; a NOR failure returns its code. */
ORV_API int32_t API_Bluetooth_EnableAuthAndSave(int32_t enable);

/* The module's settings, read once from its listing ("SET") and kept: a getter sends "SET" only
 * while they are not known, awaits them for 2.1 s (API_ERR_TIMEOUT when a setting is missing, cut
 * off or longer than its buffer), and otherwise answers from what is kept. With a buffer (at
 * least the size named) the text is copied with its NUL; its length is stored in *length.
 * `buffer` may be null; a null `length` gives API_ERR_INVALID_PARAMETERS. The name is read up to
 * its first blank. The PIN is the kept one while authentication is off. */
ORV_API int32_t API_Bluetooth_GetName(char* buffer, int32_t* length);  /* API_BT_NAME_SIZE */
ORV_API int32_t API_Bluetooth_GetClass(char* buffer, int32_t* length); /* API_BT_CLASS_SIZE */
ORV_API int32_t API_Bluetooth_GetPin(char* buffer, int32_t* length);   /* API_BT_PIN_SIZE */

/* The module's device address (API_BT_ADDRESS_SIZE bytes), as the getters above; the buffer is
 * untouched on an error. API_ERR_INVALID_PARAMETERS for null. */
ORV_API int32_t API_Bluetooth_GetAddress(uint8_t* address);

/* Reads the address as API_Bluetooth_GetAddress into `address` and saves its 6 bytes at NOR
 * 0x39198 (a NOR failure returns its code). */
ORV_API int32_t API_Bluetooth_SaveAddress(uint8_t* address);

/* Serial-port profile on ("SET PROFILE SPP Bluetooth Serial Port") or off ("SET PROFILE SPP"),
 * then, after 1 s, reads the settings again and checks the listing: API_ERR_TIMEOUT when the
 * profile was to be on and is not listed, API_ERR_BT_PROFILE when it was to be off and is still
 * listed. Then "RESET" and 1.5 s (the module restarts; its "READY." is not awaited). */
ORV_API int32_t API_Bluetooth_SetProfile(int32_t enable);

/* ---- The link ------------------------------------------------------------------------------ */

/* Sets the link callback. API_ERR_BT_NULL_CALLBACK for null (the previous one is kept), else
 * API_ERR_NO_ERROR. Never blocks; any thread. */
ORV_API int32_t API_Bluetooth_SetCallback(BluetoothCallback callback);

/* 1 while a link is open in data mode, else 0 (not an error code). Never blocks; any thread. */
ORV_API int32_t API_Bluetooth_IsConnected(void);

/* Writes `length` bytes of payload to the link in one write and stores the count written (or the
 * serial layer's negative result) in *written. API_ERR_NO_ERROR; API_ERR_BT_DISCONNECTED without
 * an open link (nothing written, *written 0); API_ERR_BT_WRITE for a short or failed write;
 * API_ERR_INVALID_PARAMETERS for null pointers or a negative length. While a configuration
 * operation or an escape is under way the write waits for its end. Blocks on the line's flow
 * control. Any thread but the link callback; one writer at a time. */
ORV_API int32_t API_Bluetooth_Write(const void* data, int32_t length, int32_t* written);

/* Copies up to `capacity` bytes of received payload into `buffer` and stores the count in
 * *length. Blocks while the link is open and nothing has come. API_ERR_NO_ERROR;
 * API_ERR_BT_DISCONNECTED (length 0) without a link, once the payload of an ended link has been
 * read, and when API_Bluetooth_Cleanup releases it; API_ERR_INVALID_PARAMETERS for null pointers
 * or a negative capacity. Payload received before an ended link is always delivered first. Any
 * thread but the link callback; one reader at a time. */
ORV_API int32_t API_Bluetooth_Read(void* buffer, int32_t capacity, int32_t* length);

ORV_EXTERN_C_END

#endif
