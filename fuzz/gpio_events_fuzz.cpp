// Fuzz target of the GPIO event-word dispatch: a sequence of event words. Each bit reaches its
// module in the fixed order and nothing else happens: the PPS callback once per pulse bit, the
// USB callback once per cable bit, the cable state as the last cable bit of the last word says.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "board/gpio_driver.h"
#include "orv/api_pps.h"
#include "orv/api_usb.h"
#include "scripted_board.h"

namespace {

int g_pulses = 0;
int g_usb_calls = 0;
void* g_context = nullptr;

void on_pulse(void* context) {
  ++g_pulses;
  g_context = context;
}
void on_usb(int32_t) { ++g_usb_calls; }

void check(bool holds) {
  if (!holds) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz_support::ScriptedBoard board(nullptr, 0);  // USB presence: nothing there
  API_PPS_SetCallback(on_pulse);
  API_USB_Init(on_usb);
  for (std::size_t i = 0; i + 4 <= size; i += 4) {
    std::uint32_t word = 0;
    std::memcpy(&word, data + i, sizeof word);
    int cable = -1;
    API_USB_GetCableState(&cable);
    const int pulses = g_pulses;
    const int usb_calls = g_usb_calls;
    orv::signals::dispatch_gpio_events(word, &g_pulses);

    check(g_pulses == pulses + ((word & 0x01) != 0 ? 1 : 0));
    if ((word & 0x01) != 0) check(g_context == &g_pulses);
    check(g_usb_calls == usb_calls + ((word & 0x02) != 0 ? 1 : 0) + ((word & 0x04) != 0 ? 1 : 0));
    int now = -1;
    API_USB_GetCableState(&now);
    if ((word & 0x04) != 0) {
      check(now == 0);
    } else if ((word & 0x02) != 0) {
      check(now == 1);
    } else {
      check(now == cable);
    }
  }
  return 0;
}
