/* The serial port layer: the API's serial ports by number, the row of the device table
 * ("/etc/orv_api.cfg") that names the port's device: 0 the debug interface, 1 the GSM modem,
 * 3 the Bluetooth module, 6 to 10 the USB serial lines "ttyUSB0" to "ttyUSB4".
 *
 * The layer takes no lock. Each port belongs to one module: one thread may read a port while
 * another writes it, but open and close only from that module's start-up and clean-up, while no
 * other thread uses the port. Reads and writes copy the bytes that went through to the debug
 * port and to the port's log file when the mirror or log of the port is on (api_debug.h). A
 * port number above 11 is refused with API_ERR_INVALID_TTY, or read and written as not open.
 * Any thread; not for signal handlers. */
#ifndef ORV_API_UART_H
#define ORV_API_UART_H

#include "orv/api_common.h"

ORV_EXTERN_C_BEGIN

/* Number of serial port slots (0 to 11). */
#define API_UART_PORT_COUNT 12

/* Settings of API_UART_SetConfig and API_UART_GetConfig. */
typedef struct UartConfig {
  uint32_t speed; /* terminal speed code (B115200...), not a baud number */
  int32_t line;   /* terminal line discipline; only the low byte is used */
} UartConfig;

/* Opens the device of table row `port` with the open `flags` (O_RDWR | O_NOCTTY for modules).
 * A port already open is closed and replaced. API_ERR_NO_ERROR; API_ERR_INVALID_TTY above 11
 * (nothing opened); API_ERR_UART_OPEN when the open fails (the port is then closed). Blocks
 * only in the system's open. */
ORV_API int32_t API_UART_Open(uint32_t port, int32_t flags);

/* Closes the port; the slot is free afterwards in every case. API_ERR_NO_ERROR, also for a
 * port not open (no system call); API_ERR_UART_CLOSE when the close fails or the port's last
 * open had failed; API_ERR_INVALID_TTY above 11. */
ORV_API int32_t API_UART_Close(uint32_t port);

/* Reads up to `size` bytes, again after an interruption by a signal. Returns the count: 0 when
 * nothing came within the port's time-out, -1 when the read fails or `size` is negative (errno
 * says why); 0 without a system call when the port is not open or above 11. Blocks as the
 * port's terminal settings say (VMIN, VTIME). */
ORV_API int32_t API_UART_Read(uint32_t port, void* buffer, int32_t size);

/* Writes the `length` bytes in one call, again after an interruption. Returns the count written
 * (a short count is not continued) or -1 (failed write, negative `length`); 0 without a system
 * call when the port is not open or above 11. Blocks until the driver takes the bytes. */
ORV_API int32_t API_UART_Write(uint32_t port, const void* data, int32_t length);

/* Sets input and output speed to the speed code `speed`, applies the port's flow control
 * (ports 1, 2, 3, 5: RTS/CTS and CLOCAL; 6 to 10: RTS/CTS, CLOCAL and PARENB; 0, 4, 11: no
 * RTS/CTS), discards pending input and output and applies at once. API_ERR_NO_ERROR;
 * API_ERR_UART_SET_BAUDRATE when the port is not open or the terminal calls fail;
 * API_ERR_BAUDRATE_NOT_SUPPORTED (nothing flushed or applied) for a code that is no terminal
 * speed; API_ERR_INVALID_TTY above 11. */
ORV_API int32_t API_UART_SetBaudrate(uint32_t port, uint32_t speed);

/* The output speed as a baud number (1200 to 921600); a speed code outside that table comes
 * back as the raw code. API_ERR_NO_ERROR; API_ERR_UART_GET_BAUDRATE when the port is not open,
 * `baud` is null or the settings cannot be read; API_ERR_INVALID_TTY above 11. */
ORV_API int32_t API_UART_GetBaudrate(uint32_t port, int32_t* baud);

/* Sets both speeds and the line discipline, applied at once without flushing. API_ERR_NO_ERROR;
 * API_ERR_UART_SET_CONFIG when the port is not open or the terminal calls fail;
 * API_ERR_BAUDRATE_NOT_SUPPORTED (nothing applied) for a code that is no terminal speed;
 * API_ERR_INVALID_TTY above 11. */
ORV_API int32_t API_UART_SetConfig(uint32_t port, UartConfig config);

/* The output speed code and the line discipline. API_ERR_NO_ERROR; API_ERR_UART_GET_CONFIG when
 * the port is not open, `config` is null or the settings cannot be read; API_ERR_INVALID_TTY
 * above 11. */
ORV_API int32_t API_UART_GetConfig(uint32_t port, UartConfig* config);

ORV_EXTERN_C_END

#endif
