/* The board's 128 x 64 monochrome display ("/dev/display") and its backlight.
 *
 * Drawing never reaches the glass directly: every drawing operation changes a framebuffer in
 * memory and marks the 8-row pages it touched; API_Display_Refresh sends those pages, and only
 * those, to the display. Coordinates: x 0..127 left to right, y 0..63 top to bottom.
 *
 * Threads: every operation may be called from any application thread, never from a signal
 * handler. All of them except the backlight pair hold the display lock for their whole run, so
 * calls from several threads never mix their pixels or their bytes on the device. Each write to
 * the device also holds the process-wide PMU lock for the moment of the write (the display shares
 * the PMU's bus): an operation that writes may wait for another thread's PMU exchange, and the
 * other way round. The display lock is always taken before the PMU lock.
 *
 * Before the first API_Display_Reset, or after one that could not open the device, there is no
 * framebuffer: drawing, refresh and clear then change nothing, write nothing and return
 * API_ERR_DISPLAY_RESET once their arguments have passed their checks. */
#ifndef ORV_API_DISPLAY_H
#define ORV_API_DISPLAY_H

#include "orv/api_common.h"

ORV_EXTERN_C_BEGIN

/* ---- The device and the framebuffer ---------------------------------------------------------
 * These block on the display lock, and on the PMU lock for each device write (a refresh or a
 * clear writes at most 16 times). */

/* Opens "/dev/display" (closing it first when it is open) and starts a dark framebuffer; the
 * pages drawn on since the last refresh are sent dark, pages refreshed before keep their picture
 * on the glass. API_ERR_NO_ERROR; API_ERR_OPEN_FILE when the device cannot be opened (then there
 * is no framebuffer until a reset succeeds); -1 when the framebuffer cannot be allocated (the
 * device stays open: the contrast can be set, drawing returns API_ERR_DISPLAY_RESET).
 * API_Initialize calls it under API_MODULE_DISPLAY. */
ORV_API int32_t API_Display_Reset(void);

/* Nothing to do beyond the reset: API_ERR_NO_ERROR. API_Initialize calls it after a reset that
 * succeeded. Does not block. */
ORV_API int32_t API_Display_Initialize(void);

/* Sends the pages drawn on since the last refresh, in page order, and forgets them; with nothing
 * drawn it writes nothing. API_ERR_NO_ERROR; API_ERR_DISPLAY_COORDINATES when a page did not
 * reach the device whole (the other pages are still sent; the failed one is sent again once it
 * is drawn on); API_ERR_DISPLAY_RESET without a framebuffer. */
ORV_API int32_t API_Display_Refresh(void);

/* Darkens the framebuffer and all 8 pages of the glass, drawn on or not. API_ERR_NO_ERROR;
 * API_ERR_DISPLAY_COORDINATES when a page did not reach the device whole; API_ERR_DISPLAY_RESET
 * without a framebuffer. */
ORV_API int32_t API_Display_Clear(void);

/* Sends the contrast, the low 8 bits of `value`. API_ERR_NO_ERROR; API_ERR_DISPLAY_OPEN when the
 * device is not open (nothing is written); API_ERR_DISPLAY_COORDINATES when the device refuses the
 * command. */
ORV_API int32_t API_Display_SetContrast(int32_t value);

/* Releases the user-defined characters, closes "/dev/display" and drops the framebuffer, as
 * before the first API_Display_Reset (drawing then returns API_ERR_DISPLAY_RESET until the next
 * reset); the glass keeps its picture. API_ERR_NO_ERROR. API_Cleanup calls it under
 * API_MODULE_DISPLAY. Blocks on the display lock. */
ORV_API int32_t API_Display_Cleanup(void);

/* ---- Drawing: the framebuffer only, seen after API_Display_Refresh --------------------------
 * These block on the display lock only. Nothing is undone on an error: pixels drawn before it
 * stay drawn. */

/* Lights pixel (x, y) for on == 1, darkens it for any other value. API_ERR_NO_ERROR;
 * API_ERR_DISPLAY_PIXEL when the point is off the screen. */
ORV_API int32_t API_Display_SetPixel(int32_t x, int32_t y, int32_t on);

/* Lights the segment from (x0, y0) to (x1, y1), both ends included. A horizontal or vertical one
 * is drawn from its smaller end and stops at its first point off the screen; a sloped one is
 * drawn from its left end, one pixel per step along its longer direction with the other
 * coordinate rounded to the nearest pixel, its points above the screen skipped and its first
 * point left of the screen stopping it. API_ERR_NO_ERROR; API_ERR_DISPLAY_RECTANGLE when x0 or
 * x1 > 127, y0 or y1 > 63, or both ends are the same point (nothing drawn);
 * API_ERR_DISPLAY_COORDINATES at a stop. */
ORV_API int32_t API_Display_DrawLine(int32_t x0, int32_t y0, int32_t x1, int32_t y1);

/* Lights the outline of the rectangle with opposite corners (x0, y0) and (x1, y1), and its
 * inside too when fill == 1 (any other value: the outline only). Points off the screen are
 * skipped. API_ERR_NO_ERROR; API_ERR_DISPLAY_RECTANGLE when x0 or x1 > 127, y0 or y1 > 63,
 * x0 == x1 or y0 == y1 (nothing drawn). */
ORV_API int32_t API_Display_DrawRectangle(int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                                          int32_t fill);

/* Lights a circle of `radius` around (cx, cy): radius 1 is the four neighbours of the centre;
 * the points where the octants meet (45 degrees) are left out; points off the screen are skipped;
 * a radius of 0 or less draws nothing. API_ERR_NO_ERROR; API_ERR_DISPLAY_PIXEL when cx < 0,
 * cx > 128, cy < 0, cy > 64 or radius > 140. */
ORV_API int32_t API_Display_DrawCircle(int32_t radius, int32_t cx, int32_t cy);

/* ---- Text ----------------------------------------------------------------------------------
 * Text is a NUL-terminated byte string (null: API_ERR_INVALID_PARAMETERS). Only the starting
 * point is checked (x > 127 or y > 63: API_ERR_DISPLAY_PIXEL; negative values are allowed); the
 * characters clip or stop at the edges as each operation says. */

/* The proportional font: 15 rows high (capitals and digits in the top 12, descenders below),
 * each character advancing its own width plus one column; transparent (only lit pixels are
 * drawn). A character the font does not have, the blank among them, leaves an 8-column gap. Stops
 * once the next character would start past column 127. API_ERR_NO_ERROR, or
 * API_ERR_DISPLAY_COORDINATES when the last pixel lit fell off the screen. */
ORV_API int32_t API_Display_DrawText(int32_t x, int32_t y, const char* text);

/* The proportional font scaled by `scale`, 1.0 to 10.0 (1.0 draws exactly what
 * API_Display_DrawText draws): source row or column n covers the output ones from
 * floor((n - 1) x scale) + 1 to floor(n x scale), row or column 0 only the first; each character
 * advances floor(width x scale) + 1. API_ERR_DISPLAY_PIXEL for a scale that is not a number,
 * infinite, below 1.0 or above 10.0 (nothing drawn); otherwise as API_Display_DrawText. */
ORV_API int32_t API_Display_DrawTextScaled(int32_t x, int32_t y, float scale, const char* text);

/* The small font in opaque cells (each cell's dark pixels are drawn too): 7 x 5 pixels at size 0,
 * doubled in both directions for each size up to 3 (14 x 10, 28 x 20, 56 x 40); cells follow each
 * other without a gap and run off the right edge. Codes 0x90..0x9F draw the user-defined
 * character of that code at that size, or leave the cell untouched when there is none.
 * API_ERR_DISPLAY_FONT_SIZE for a size outside 0..3; API_ERR_DISPLAY_COORDINATES when a lit pixel
 * of a built-in character falls off the screen (drawing stops there), or when the last pixel of
 * the last built-in character (its cell's bottom-left one) is off the screen; else
 * API_ERR_NO_ERROR. */
ORV_API int32_t API_Display_DrawTextSized(int32_t x, int32_t y, int32_t size, const char* text);

/* Defines character `code` (its low 8 bits, 0x90..0x9F) at `size` 0..3 for
 * API_Display_DrawTextSized. `bitmap` is the cell's W x H pixels (7 x 5, 14 x 10, 28 x 20 or
 * 56 x 40) as one bit stream, row after row without padding, most significant bit first,
 * 1 = lit, 16 bits in the low 16 bits of each element: 3, 9, 35 or 140 elements are read. A code
 * is defined once (at one size) until API_Display_Cleanup. API_ERR_NO_ERROR;
 * API_ERR_INVALID_PARAMETERS for a null bitmap; then, in this order, API_ERR_DISPLAY_CHARACTER
 * for a code outside 0x90..0x9F, API_ERR_DISPLAY_FONT_SIZE for a size outside 0..3,
 * API_ERR_DISPLAY_USER_CHAR_DEFINED when the code is already defined. Needs no framebuffer;
 * blocks on the display lock. */
ORV_API int32_t API_Display_DefineCharacter(int32_t code, int32_t size, const int32_t* bitmap);

/* ---- Backlight, switched by the power-management unit ---------------------------------------
 * One PMU exchange, which holds the process-wide PMU lock and waits 20 ms before its request.
 * Any thread; never a signal handler (the interrupted thread may hold the PMU lock). */

/* Switches the backlight on for 1, off for any other value. API_ERR_NO_ERROR, or a PMU link code
 * (api_pm.h); on success the remembered state follows. */
ORV_API int32_t API_Display_SetBacklight(int32_t on);

/* Asks the PMU whether the backlight is on and stores the answer, 1 (the PMU answers 1) or 0,
 * in *on and in the remembered state. API_ERR_NO_ERROR also when the exchange fails (then *on
 * and the remembered state are left as they were); API_ERR_INVALID_PARAMETERS for a null `on`,
 * with nothing sent. */
ORV_API int32_t API_Display_GetBacklight(int32_t* on);

ORV_EXTERN_C_END

#endif
