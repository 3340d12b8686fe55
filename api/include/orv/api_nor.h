/* The NOR flash parameter area ("/dev/mtd3").
 *
 * Addresses are byte offsets in the partition. The checked operations accept a start address
 * from 0x39000 to 0x7FFFFE (the length is not checked). Each transfer is a seek and one read or
 * write on the one shared descriptor, with no lock: two threads working on NOR at once must
 * serialise themselves. Without API_NOR_Init every transfer fails with 80 and touches nothing.
 * None of these may be called from a signal handler. */
#ifndef ORV_API_NOR_H
#define ORV_API_NOR_H

#include "orv/api_common.h"

ORV_EXTERN_C_BEGIN

/* Opens "/dev/mtd3" read-write: 0, or 77 when it cannot be opened. Already open: 0, kept. */
ORV_API int32_t API_NOR_Init(void);

/* Closes the device when open: 0, or 78 when the close failed (it counts as closed anyway). */
ORV_API int32_t API_NOR_Cleanup(void);

/* Writes `length` bytes of `data` at `address` in one call: 0 with the count in `*written`
 * (may be null); 79 outside the address window, 80 when the seek fails or the device is not
 * open, 83 when fewer bytes were written (then `*written` is left as it was). */
ORV_API int32_t API_NOR_Write(uint32_t address, const void* data, int32_t length, int32_t* written);

/* Reads `size` bytes at `address` into `buffer` in one call, the count in `*read_count` (may be
 * null): 0; 79 outside the window; 80 when the seek fails or the device is not open; 82 when
 * fewer bytes came. Seek and read failures print the system error text on standard error. */
ORV_API int32_t API_NOR_Read(uint32_t address, void* buffer, int32_t size, int32_t* read_count);

/* Reads the whole 1089-byte parameter area and writes it back in place: 0, 81 when no memory,
 * 80 when not open or a seek failed, 82 when the read or 83 when the write came short. */
ORV_API int32_t API_NOR_Rewrite(void);

ORV_EXTERN_C_END

#endif
