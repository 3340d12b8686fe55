/* The device API in one include: every module's public header.
 * Each module's header is added here as it lands, one per line. */
#ifndef ORV_ORV_API_H
#define ORV_ORV_API_H

#include "orv/api_errors.h"
#include "orv/api_core.h"
#include "orv/api_nor.h"
#include "orv/api_uart.h"
#include "orv/api_debug.h"
#include "orv/api_pm.h"
#include "orv/api_gnss.h"
#include "orv/api_display.h"

#endif
