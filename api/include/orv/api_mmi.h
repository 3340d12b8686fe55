/* Pushbuttons ("/dev/pushbuttons") and the two stored key flags kept in NOR. Not for signal
 * handlers. A null output gives API_ERR_INVALID_PARAMETERS. */
#ifndef ORV_API_MMI_H
#define ORV_API_MMI_H

#include "orv/api_common.h"

ORV_EXTERN_C_BEGIN

/* Opens the pushbutton driver read-only (a descriptor opened earlier is closed).
 * API_ERR_NO_ERROR, or API_ERR_PUSHBUTTON_INIT when it cannot (the driver is then not open).
 * API_Initialize calls it under API_MODULE_MMI. */
ORV_API int32_t API_MMI_Init(void);
/* Closes the pushbutton driver. API_ERR_NO_ERROR, also when it was not open;
 * API_ERR_PUSHBUTTON_CLEANUP when the close fails (it counts as closed anyway). */
ORV_API int32_t API_MMI_Cleanup(void);
/* Stores the state the driver reports for button 0 or 1 (1 while pressed) in *state: one
 * request, no lock; any thread. API_ERR_PUSHBUTTON_OPEN when the driver is not open,
 * API_ERR_INVALID_PARAMETERS (nothing sent or stored) for a null `state` or another button
 * number, API_ERR_PUSHBUTTON_IOCTL when its request fails. */
ORV_API int32_t API_MMI_GetButtonState(int32_t button, int32_t* state);
ORV_API int32_t API_MMI_GetButton0State(int32_t* state);
ORV_API int32_t API_MMI_GetButton1State(int32_t* state);
/* Stored key flag 0 or 1 (1 set). The flags are read from NOR at the first call that succeeds
 * and cleared in NOR at that reading, so a second process sees 0. API_ERR_INVALID_PARAMETERS
 * for an index other than 0 or 1; API_ERR_READING_NOR when the read fails (NOR not open
 * included); API_ERR_NOR_WRITE when the clearing write fails (the next call reads again).
 * Blocks on the module's lock, and at the first reading on the NOR lock after it: callers on
 * several threads at once share the one first reading. Not from a signal handler. */
ORV_API int32_t API_MMI_GetStoredFlag(int32_t index, int32_t* flag);
ORV_API int32_t API_MMI_GetStoredFlag0(int32_t* flag);
ORV_API int32_t API_MMI_GetStoredFlag1(int32_t* flag);

ORV_EXTERN_C_END

#endif
