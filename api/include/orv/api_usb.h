/* USB: the USB serial lines towards the controller ("ttyUSB0" to "ttyUSB4", serial ports 6 to
 * 10), the board's USB device mode (serial or storage gadget), the USB stick ("/dev/sda1") and
 * the USB cable.
 *
 * Changes are found by the API's signal handlers (api_signal.h): each SIGIO re-checks the stick
 * and the serial lines, the GPIO event reports the cable. They call the callbacks registered
 * here in signal context: a callback must be short, take no lock, allocate nothing, print
 * nothing and must not call the serial port or NOR operations. The Init operations also call
 * their callback, on the caller's thread. Each kind keeps one callback; an Init given null keeps
 * the stored one. The state getters return API_ERR_INVALID_PARAMETERS for a null output. */
#ifndef ORV_API_USB_H
#define ORV_API_USB_H

#include "orv/api_common.h"

ORV_EXTERN_C_BEGIN

typedef void (*UsbCallback)(int32_t value);

/* USB device modes. */
#define USB_Mode_None ((int32_t)0)
#define USB_Mode_Serial ((int32_t)1)
#define USB_Mode_Storage ((int32_t)2)

/* ---- USB serial lines ---- */

/* USB serial lines: 1 available, 0 not; 1 until API_SERIALUSB_Init or a check finds the lines
 * missing. API_ERR_NO_ERROR. Never blocks; any thread, also in signal context. */
ORV_API int32_t API_SERIALUSB_GetState(int32_t* state);
/* Evaluates the lines now by their entries in "/sys/class/tty" (all five when "ttyUSB4" was
 * there at an API_Initialize, else ttyUSB0 and ttyUSB1), sets the state, and calls the callback
 * with the presence of "ttyUSB4" (0 present, -1 absent), changed or not. Later, at each SIGIO that
 * changes the state, the callback gets 1 when the lines come, the presence of "ttyUSB4" when they
 * go. Returns API_ERR_NO_ERROR. Does not block; any thread. */
ORV_API int32_t API_SERIALUSB_Init(UsbCallback callback);
/* Opens serial ports 6 to 10 and sets each to 115200 baud, stopping at the first failure (the
 * ports opened before stay open): API_ERR_UART_OPEN when a port cannot be opened,
 * API_ERR_UART_SET_BAUDRATE when its speed cannot be set; else API_ERR_NO_ERROR. Start-up's
 * thread, or the thread that owns the ports. */
ORV_API int32_t API_SERIALUSB_Initialize(void);
/* Closes ports 6 to 10 in turn, stopping at the first failure (the later ports stay open):
 * API_ERR_UART_CLOSE when a close fails or a port's last open had failed; else
 * API_ERR_NO_ERROR. */
ORV_API int32_t API_SERIALUSB_Cleanup(void);
/* Sets a serial port's speed from a rate in baud: 1200, 1800, 2400, 4800, 9600, 19200, 38400,
 * 57600 or 115200, else API_ERR_BAUDRATE_NOT_SUPPORTED with nothing changed; then as
 * API_UART_SetBaudrate (API_ERR_UART_SET_BAUDRATE, API_ERR_INVALID_TTY). Any port number. */
ORV_API int32_t API_SERIALUSB_SetBaudrate(uint32_t port, int32_t baudrate);
/* API_UART_GetBaudrate. */
ORV_API int32_t API_SERIALUSB_GetBaudrate(uint32_t port, int32_t* baudrate);
/* API_UART_Read and API_UART_Write: the byte counts (0 when not open, -1 on failure). */
ORV_API int32_t API_SERIALUSB_Read(uint32_t port, void* buffer, int32_t size);
ORV_API int32_t API_SERIALUSB_Write(uint32_t port, const void* data, int32_t length);

/* ---- USB stick, cable and device mode ---- */

/* A non-null callback replaces the stored one, shared by the stick and the cable. When
 * "/dev/sda1" is present, records the stick and calls the callback with 0; when absent nothing
 * changes. Later the callback gets, in signal context, 0 when the stick appears, -1 when it
 * goes, and 0 when the cable is connected or disconnected (API_USB_GetCableState tells which).
 * Returns API_ERR_NO_ERROR. Does not block; any thread. */
ORV_API int32_t API_USB_Init(UsbCallback callback);
/* Nothing to prepare; returns API_ERR_NO_ERROR. API_Initialize always calls it. */
ORV_API int32_t API_USB_Initialize(void);
/* Nothing to release; returns API_ERR_NO_ERROR. */
ORV_API int32_t API_USB_Cleanup(void);
/* Switches the USB device mode by loading or unloading the gadget module through the shell
 * (from one gadget to the other only through USB_Mode_None: otherwise the mode stays; to
 * USB_Mode_None both modules are unloaded, also when none was loaded; the commands' results are
 * not examined). Then records the current mode's digit in NOR. API_ERR_USB_INVALID_MODE for a
 * mode above 2 (nothing run or written); API_ERR_USB_MODE_NOT_NONE for the other gadget while
 * one is loaded (nothing run or written, the mode stays); else the NOR write's code:
 * API_ERR_NO_ERROR, API_ERR_NOR_SEEK (NOR not open, seek failed) or API_ERR_NOR_WRITE. Blocks on
 * the module's lock, the shell commands and the NOR lock (in that order). Application threads;
 * not from a signal handler. */
ORV_API int32_t API_USB_SetMode(uint32_t mode);
/* The current USB device mode. API_ERR_NO_ERROR; API_ERR_INVALID_PARAMETERS for a null `mode`.
 * Never blocks; any thread. */
ORV_API int32_t API_USB_GetMode(int32_t* mode);
/* 1 when the USB stick is present, 0 otherwise. API_ERR_NO_ERROR. Never blocks; any thread,
 * also in signal context. */
ORV_API int32_t API_USB_GetMediaState(int32_t* state);
/* 1 when the cable is connected, 0 otherwise (0 until the first cable event). API_ERR_NO_ERROR.
 * Never blocks; any thread, also in signal context. */
ORV_API int32_t API_USB_GetCableState(int32_t* state);

ORV_EXTERN_C_END

#endif
