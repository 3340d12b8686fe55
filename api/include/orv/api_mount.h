/* Data partition mount task: waits, through the board's check scripts, for the data partition,
 * exports its image as USB mass storage, mounts it on "/mnt/flashfs" through a loop device and
 * then releases one waiter. */
#ifndef ORV_API_MOUNT_H
#define ORV_API_MOUNT_H

#include "orv/api_common.h"

ORV_EXTERN_C_BEGIN

/* Starts the one-shot mount task (SCHED_FIFO 4) for the internal data partition (selection 0)
 * or the USB one (any other value). Returns 0, 181 when the semaphore cannot be made or 182
 * when the task cannot be created. API_Initialize calls it with 0 under API_MODULE_MOUNT. */
ORV_API int32_t API_Mount_Start(int8_t selection);
/* Blocks until the mount task has finished (signals do not end the wait). The task releases
 * one waiter only: a second call blocks for good. Returns 0. Application threads only. */
ORV_API int32_t API_Mount_Wait(void);

ORV_EXTERN_C_END

#endif
