/* Data-partition mount task: a one-shot task that waits, through the board's check scripts (no
 * wait when a script is missing), for the data partition, exports its image as USB mass storage,
 * mounts it on "/mnt/flashfs" through a loop device and then releases one waiter. Its shell
 * commands' results are not examined, and its waits have no time limit: while a check keeps
 * answering "not mounted" the task keeps polling (every 1 s for a missing result file, 2 s after a
 * negative answer). */
#ifndef ORV_API_MOUNT_H
#define ORV_API_MOUNT_H

#include "orv/api_common.h"

ORV_EXTERN_C_BEGIN

/* Starts the mount task (SCHED_FIFO 4) for the internal data partition (selection 0) or the
 * USB one (any other value) and returns without waiting for it. API_ERR_NO_ERROR;
 * API_ERR_MOUNT_SEMAPHORE_CREATE when the semaphore cannot be made; API_ERR_MOUNT_TASK_CREATE
 * when the task cannot be created. API_Initialize calls it with 0 under API_MODULE_MOUNT. A
 * start while the task still runs keeps that task and its selection and returns
 * API_ERR_NO_ERROR; a start after it finished runs the task again. Blocks on the module's lock
 * for a moment; caller's thread, not from a signal handler. */
ORV_API int32_t API_Mount_Start(int8_t selection);
/* Blocks on the task's semaphore until the mount task has finished; signals do not end the
 * wait. Prints "Wait Semaphore Data Partition Mounted" before and "Received Data Partition
 * Mounted semaphore" after. Each run of the task releases one waiter only: a second call
 * blocks until the task runs again. A call before any start waits for the first run.
 * API_ERR_NO_ERROR; API_ERR_MOUNT_SEMAPHORE_CREATE (nothing printed) when the semaphore cannot
 * be made. Application threads, not from a signal handler. */
ORV_API int32_t API_Mount_Wait(void);

ORV_EXTERN_C_END

#endif
