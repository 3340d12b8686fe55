/* The board's 128 x 64 monochrome display ("/dev/display") and its backlight.
 *
 * Drawing never reaches the glass directly: every drawing operation changes a framebuffer in
 * memory and marks the 8-row pages it touched; API_Display_Refresh sends those pages, and only
 * those, to the display. Coordinates: x 0..127 left to right, y 0..63 top to bottom.
 *
 * Threads: every operation may be called from any application thread, never from a signal
 * handler. All of them except the backlight pair hold the display lock for their whole run, so
 * calls from several threads never mix their pixels or their bytes on the device; each write to
 * the device also holds the process-wide PMU lock for the moment of the write (the display shares
 * the PMU's bus), so a drawing thread may wait for a PMU exchange of another thread and the
 * other way round. The display lock is always taken before the PMU lock.
 *
 * Before the first API_Display_Reset, or after one that failed, there is no framebuffer:
 * drawing, refresh and clear then change nothing, write nothing and return 54 once their
 * arguments have passed their checks. */
#ifndef ORV_API_DISPLAY_H
#define ORV_API_DISPLAY_H

#include "orv/api_common.h"

ORV_EXTERN_C_BEGIN

/* ---- The device and the framebuffer ---------------------------------------------------------
 * Each device write blocks on the PMU lock; a refresh or clear writes up to 16 times. */

/* Opens "/dev/display" (closing it first when it is open) and replaces the framebuffer by a dark
 * one; the pages drawn on since the last refresh are sent blank, pages refreshed before keep
 * their picture on the glass. 0; 3 when the device cannot be opened (then there is no
 * framebuffer until a reset succeeds); -1 when the framebuffer cannot be allocated (the device
 * stays open: contrast works, drawing returns 54). API_Initialize calls it under
 * API_MODULE_DISPLAY. */
ORV_API int32_t API_Display_Reset(void);

/* Nothing to do beyond the reset: 0. API_Initialize calls it after a successful reset. */
ORV_API int32_t API_Display_Initialize(void);

/* Sends the pages drawn on since the last refresh, in page order, and forgets them. 0; 59 when a
 * page did not reach the device whole (the other pages are still sent; the failed one is sent
 * again once it is drawn on); 54 without a framebuffer. A refresh with nothing drawn writes
 * nothing. */
ORV_API int32_t API_Display_Refresh(void);

/* Darkens the framebuffer and all 8 pages of the glass, drawn on or not. 0; 59 when a page did
 * not reach the device whole; 54 without a framebuffer. */
ORV_API int32_t API_Display_Clear(void);

/* Sends the contrast, the low 8 bits of `value`. 0; 56 when the device is not open (nothing is
 * written); 59 when the device refuses the command. */
ORV_API int32_t API_Display_SetContrast(int32_t value);

/* Releases the user-defined characters: 0. The device stays open and the glass keeps its
 * picture. API_Cleanup calls it under API_MODULE_DISPLAY. */
ORV_API int32_t API_Display_Cleanup(void);

/* ---- Drawing: framebuffer only, seen after API_Display_Refresh ------------------------------
 * Nothing is undone on an error: pixels drawn before it stay drawn. */

/* Lights pixel (x, y) for on == 1, darkens it for any other value. 0; 57 when the point is off
 * the screen. */
ORV_API int32_t API_Display_SetPixel(int32_t x, int32_t y, int32_t on);

/* Lights the segment from (x0, y0) to (x1, y1), both ends included. A sloped segment is drawn
 * column by column from its left end, its row moving one step at a time; rows above the screen
 * are skipped. 0; 58 when x0 or x1 > 127, y0 or y1 > 63, or both ends are the same point; 59
 * when a point falls left of the screen (drawing stops there). */
ORV_API int32_t API_Display_DrawLine(int32_t x0, int32_t y0, int32_t x1, int32_t y1);

/* Lights the outline of the rectangle with corners (x0, y0) and (x1, y1), and its inside too
 * when fill == 1 (any other value: the outline only). Points off the screen are skipped. 0; 58
 * when x0 or x1 > 127, y0 or y1 > 63, x0 == x1 or y0 == y1 (nothing drawn). */
ORV_API int32_t API_Display_DrawRectangle(int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                                          int32_t fill);

/* Lights a circle of `radius` around (cx, cy); points off the screen are skipped; a radius of 0
 * or less draws nothing. Radius 1 is the four neighbours of the centre. 0; 57 when cx < 0,
 * cx > 128, cy < 0, cy > 64 or radius > 140. */
ORV_API int32_t API_Display_DrawCircle(int32_t radius, int32_t cx, int32_t cy);

/* ---- Text ----------------------------------------------------------------------------------
 * Text is a NUL-terminated byte string. Only the starting point is checked (x > 127 or y > 63:
 * 57; negative values are allowed); characters are clipped or stop at the right edge as each
 * operation says. Null text: 7. */

/* Proportional font, 15 rows high (capitals and digits in the top 12, descenders below), each
 * character as wide as it is plus one blank column; transparent: only lit pixels are drawn. A
 * character the font does not have leaves an 8-column gap. Stops once x passes 127. 0, or 59
 * when the last pixel lit fell off the screen. */
ORV_API int32_t API_Display_DrawText(int32_t x, int32_t y, const char* text);

/* The same font scaled by `scale` (1.0 to 10.0; 1.0 draws exactly what API_Display_DrawText
 * draws): each character advances its width times scale, plus one. 57 for a scale that is not a
 * number, infinite, below 1.0 or above 10.0 (nothing drawn). Otherwise as API_Display_DrawText.
 */
ORV_API int32_t API_Display_DrawTextScaled(int32_t x, int32_t y, float scale, const char* text);

/* Fixed-width font in opaque cells: each character fills its whole cell (lit and dark pixels),
 * 7 x 5 pixels at size 0, doubled in both directions for each size up to 3 (14 x 10, 28 x 20,
 * 56 x 40); cells follow each other without a gap and run off the right edge. Codes 0x90..0x9F
 * draw the user-defined character of that code and size, or leave the cell untouched when there
 * is none. 61 for a size outside 0..3; 59 when a lit pixel of a built-in character falls off the
 * screen (drawing stops there) or when the last pixel of the last built-in character was a dark
 * one off the screen; else 0. */
ORV_API int32_t API_Display_DrawTextSized(int32_t x, int32_t y, int32_t size, const char* text);

/* Defines character `code` (its low 8 bits, 0x90..0x9F) at `size` 0..3 for
 * API_Display_DrawTextSized. `bitmap` is the cell's W x H pixels (7 x 5, 14 x 10, 28 x 20 or
 * 56 x 40) as one bit stream, row after row without padding, most significant bit first,
 * 1 = lit, handed over 16 bits per array element in its low 16 bits: 3, 9, 35 or 140 elements
 * are read. A code is defined once until API_Display_Cleanup. 0; 60 for a code outside
 * 0x90..0x9F; 61 for a size outside 0..3; 63 when the code is already defined (at any size); 7
 * for a null bitmap. Needs no framebuffer. */
ORV_API int32_t API_Display_DefineCharacter(int32_t code, int32_t size, const int32_t* bitmap);

/* ---- Backlight, switched by the power-management unit ---------------------------------------
 * One PMU exchange, which holds the process-wide PMU lock and waits 20 ms before its request.
 * Any thread; never a signal handler (the interrupted thread may hold the PMU lock). */

/* Switches the backlight on for 1, off for any other value. Returns 0 or a PMU link code (26 to
 * 29, 36); on success the remembered state follows. */
ORV_API int32_t API_Display_SetBacklight(int32_t on);

/* Asks the PMU whether the backlight is on and stores the remembered state, 1 or 0, in *on.
 * Returns 0 even when the PMU does not answer (then *on is left as it was); 7 for a null *on. */
ORV_API int32_t API_Display_GetBacklight(int32_t* on);

ORV_EXTERN_C_END

#endif
