/* Common definitions of the device API's public headers: C linkage and the export marker. */
#ifndef ORV_API_COMMON_H
#define ORV_API_COMMON_H

#include <stdint.h>

#ifdef __cplusplus
#define ORV_EXTERN_C_BEGIN extern "C" {
#define ORV_EXTERN_C_END }
#else
#define ORV_EXTERN_C_BEGIN
#define ORV_EXTERN_C_END
#endif

/* Only the API_ operations are visible outside the library. */
#define ORV_API __attribute__((visibility("default")))

#endif
