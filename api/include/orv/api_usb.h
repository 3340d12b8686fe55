/* USB: the USB serial lines towards the controller ("ttyUSB0" to "ttyUSB4", serial ports 6 to
 * 10), the board's USB device mode (serial or storage gadget) and the USB stick and cable.
 * State changes are detected by the SIGIO and GPIO-event handlers, which call the callbacks
 * registered here in signal context: callbacks must be short and must not call back into the
 * serial port or NOR operations. The getters may be called from any thread or signal context. */
#ifndef ORV_API_USB_H
#define ORV_API_USB_H

#include "orv/api_common.h"

ORV_EXTERN_C_BEGIN

typedef void (*UsbCallback)(int32_t value);

/* USB device modes. */
#define USB_Mode_None ((int32_t)0)
#define USB_Mode_Serial ((int32_t)1)
#define USB_Mode_Storage ((int32_t)2)

/* USB serial lines: 1 available, 0 not. 1 until a check finds the lines missing. Returns 0. */
ORV_API int32_t API_SERIALUSB_GetState(int32_t* state);
/* Evaluates the lines now (all five with the five-port controller, else ttyUSB0 and ttyUSB1),
 * sets the state, and calls the callback (a non-null one replaces the stored one) with the
 * presence of "ttyUSB4" (0 or -1), changed or not. Returns 0. */
ORV_API int32_t API_SERIALUSB_Init(UsbCallback callback);
/* Opens serial ports 6 to 10 and sets each to 115200 baud. Returns 0, the open's code (2, 10)
 * or 17. */
ORV_API int32_t API_SERIALUSB_Initialize(void);
/* Closes ports 6 to 10; stops at the first failure (11). */
ORV_API int32_t API_SERIALUSB_Cleanup(void);
/* Sets a serial port's speed from a rate in baud (1200 to 115200); 199 for another rate, else
 * the serial layer's result (0 or 17). */
ORV_API int32_t API_SERIALUSB_SetBaudrate(uint32_t port, int32_t baudrate);
ORV_API int32_t API_SERIALUSB_GetBaudrate(uint32_t port, int32_t* baudrate);
/* Read and write on a USB serial port: the serial layer's byte counts (0 when not open). */
ORV_API int32_t API_SERIALUSB_Read(uint32_t port, void* buffer, int32_t size);
ORV_API int32_t API_SERIALUSB_Write(uint32_t port, const void* data, int32_t length);

/* USB stick and cable: a non-null callback replaces the stored one (shared by the stick and
 * the cable). When "/dev/sda1" is present, records it and calls the callback with 0. Returns 0. */
ORV_API int32_t API_USB_Init(UsbCallback callback);
/* Nothing to prepare; returns 0. API_Initialize always calls it. */
ORV_API int32_t API_USB_Initialize(void);
/* Nothing to release; returns 0. */
ORV_API int32_t API_USB_Cleanup(void);
/* Switches the USB device mode (loads or unloads the gadget module through the shell; from one
 * gadget to the other only through USB_Mode_None) and records the mode's digit in NOR.
 * Returns 75 for a mode above 2, else the NOR write's result (0, 79, 80, 83). Blocks on the
 * shell commands. Application threads only. */
ORV_API int32_t API_USB_SetMode(uint32_t mode);
ORV_API int32_t API_USB_GetMode(int32_t* mode);
/* 1 when the USB stick is present, 0 otherwise. */
ORV_API int32_t API_USB_GetMediaState(int32_t* state);
/* 1 when the cable is connected, 0 otherwise. */
ORV_API int32_t API_USB_GetCableState(int32_t* state);

ORV_EXTERN_C_END

#endif
