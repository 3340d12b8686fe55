/* The NOR flash parameter area ("/dev/mtd3").
 *
 * Addresses are byte offsets in the partition. The checked operations accept a start address
 * from 0x39000 to 0x7FFFFE (the length is not checked) and return API_ERR_NOR_INVALID_ADDRESS
 * for any other, touching nothing. Each transfer is a seek and one read or write on the one
 * shared descriptor, made under the NOR lock, which is held only for those two calls: transfers
 * of several threads do not mix, but a sequence of transfers is not atomic. Without
 * API_NOR_Init every transfer fails with API_ERR_NOR_SEEK and touches no device. Any thread;
 * blocks on the NOR lock and the device; never from a signal handler. */
#ifndef ORV_API_NOR_H
#define ORV_API_NOR_H

#include "orv/api_common.h"

ORV_EXTERN_C_BEGIN

/* Opens "/dev/mtd3" read-write. API_ERR_NO_ERROR, also when already open (the device is kept);
 * API_ERR_NOR_INIT when it cannot be opened. */
ORV_API int32_t API_NOR_Init(void);

/* Closes the device. API_ERR_NO_ERROR, also when it was not open; API_ERR_NOR_CLEANUP when the
 * close fails (it counts as closed anyway). */
ORV_API int32_t API_NOR_Cleanup(void);

/* Writes `length` bytes of `data` at `address` in one call: API_ERR_NO_ERROR with the count in
 * *written (may be null); API_ERR_NOR_SEEK when the device is not open or the seek fails;
 * API_ERR_NOR_WRITE when `length` is negative or fewer bytes were written (then *written is
 * left as it was). */
ORV_API int32_t API_NOR_Write(uint32_t address, const void* data, int32_t length, int32_t* written);

/* Reads `size` bytes at `address` into `buffer` in one call: API_ERR_NO_ERROR with the count in
 * *read_count (may be null); API_ERR_NOR_SEEK when the device is not open or the seek fails;
 * API_ERR_NOR_READ when `size` is negative (nothing read) or fewer bytes came (their count
 * stored). A failed seek of the open device and a short read print the system error text on
 * standard error. */
ORV_API int32_t API_NOR_Read(uint32_t address, void* buffer, int32_t size, int32_t* read_count);

/* Reads the whole 1089-byte parameter area at 0x39000 and writes it back in place, both under
 * one holding of the NOR lock (another thread's write waits, and is not lost). API_ERR_NO_ERROR;
 * API_ERR_NOR_ALLOCATION when there is no memory; API_ERR_NOR_SEEK when not open or a seek
 * fails; API_ERR_NOR_READ when the read or API_ERR_NOR_WRITE when the write comes short. */
ORV_API int32_t API_NOR_Rewrite(void);

ORV_EXTERN_C_END

#endif
