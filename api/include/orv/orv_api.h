/* The device API in one include: every module's public header.
 * Each module's header is added here as it lands, one per line. */
#ifndef ORV_ORV_API_H
#define ORV_ORV_API_H

#include "orv/api_version.h"
#include "orv/api_errors.h"
#include "orv/api_core.h"
#include "orv/api_nor.h"
#include "orv/api_uart.h"
#include "orv/api_debug.h"
#include "orv/api_pm.h"
#include "orv/api_gnss.h"
#include "orv/api_display.h"
#include "orv/api_extender.h"
#include "orv/api_usb.h"
#include "orv/api_signal.h"
#include "orv/api_mmi.h"
#include "orv/api_mount.h"
#include "orv/api_watchdog.h"
#include "orv/api_buzzer.h"
#include "orv/api_pps.h"
#include "orv/api_eth.h"
#include "orv/api_gsm.h"
#include "orv/api_bluetooth.h"

#endif
