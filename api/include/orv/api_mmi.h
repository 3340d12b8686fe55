/* Pushbuttons ("/dev/pushbuttons") and the two stored key flags kept in NOR. Application
 * threads only. */
#ifndef ORV_API_MMI_H
#define ORV_API_MMI_H

#include "orv/api_common.h"

ORV_EXTERN_C_BEGIN

/* Opens the pushbutton driver; 70 when it cannot. API_Initialize calls it under API_MODULE_MMI. */
ORV_API int32_t API_MMI_Init(void);
/* Closes the pushbutton driver; 71 when the close fails. */
ORV_API int32_t API_MMI_Cleanup(void);
/* Stores the state of button 0 or 1 (1 pressed) in *state. Another button number stores 0 and
 * returns 0. 66 when the driver is not open, 68 when its request fails. */
ORV_API int32_t API_MMI_GetButtonState(int32_t button, int32_t* state);
ORV_API int32_t API_MMI_GetButton0State(int32_t* state);
ORV_API int32_t API_MMI_GetButton1State(int32_t* state);
/* Stored key flag 0 or 1 (1 set). The flags are read from NOR once per process and cleared in
 * NOR at that first reading, so a second process sees 0. 69 when the read fails, 83 when the
 * clearing write fails. */
ORV_API int32_t API_MMI_GetStoredFlag(int32_t index, int32_t* flag);
ORV_API int32_t API_MMI_GetStoredFlag0(int32_t* flag);
ORV_API int32_t API_MMI_GetStoredFlag1(int32_t* flag);

ORV_EXTERN_C_END

#endif
