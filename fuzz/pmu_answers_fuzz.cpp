// Fuzz target of the PMU answer decoding and of the queries built on it: the PMU's answers come
// from the input, in pieces of its choice (a short read, a wrong checksum, a foreign echo, the
// "no answer" frame). An accepted answer must be a well-formed one; each query must report a
// value only in its range, or fail with a code of the PMU link.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "orv/api_errors.h"
#include "orv/api_gnss.h"
#include "orv/api_pm.h"
#include "pm/pmu_link.h"
#include "scripted_board.h"

namespace {

namespace pm = orv::pm;

bool link_code(std::int32_t rc) {
  return rc == API_ERR_SPI_READ || rc == API_ERR_SPI_WRITE || rc == API_ERR_SPI_CHECKSUM ||
         rc == API_ERR_SPI_TRANSMISSION || rc == API_ERR_PMU_INVALID_COMMAND;
}

void check(bool holds) {
  if (!holds) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::uint8_t expected = data[0];
  const std::int32_t selector = static_cast<std::int32_t>(data[1]) - 4;  // -4 to 251
  fuzz_support::ScriptedBoard board(data + 2, size - 2);
  if (!pm::open_pmu_descriptor()) std::abort();

  std::uint8_t frame[4] = {};
  const std::int32_t received = pm::pmu_receive(pm::pmu_descriptor(), frame, expected);
  if (received == API_ERR_NO_ERROR) {
    check((frame[0] ^ frame[1] ^ frame[2]) == frame[3]);
    check(frame[1] == expected || expected == pm::kPmuAnyEcho);
    check(!(frame[0] == 0x02 && frame[1] == 0xFF && frame[2] == 0xFF && frame[3] == 0x02));
  } else {
    check(link_code(received));
  }

  // Whole degrees offset by 30, then hundredths: a byte each, the hundredths taken as they come.
  float celsius = NAN;
  std::int32_t rc = API_PM_GetTemperature(&celsius);
  check(rc == API_ERR_NO_ERROR ? celsius >= -30.0f && celsius <= 225.0f + 2.56f : link_code(rc));

  std::int32_t status = -1;
  rc = API_PM_GetBatteryStatus(selector, &status);
  if (rc == API_ERR_NO_ERROR) {
    check(selector == 0 || selector == 1 ? status == 1
          : selector == 2                ? status == 0 || status == 2 || status == 3
                                         : status == 4);
  } else {
    check(link_code(rc) && status == -1);
  }

  float level = -1.0f;
  float voltage = -1.0f;
  rc = API_PM_GetBatteryLevel(selector, &level, &voltage);
  if (selector < 0 || selector > 2) check(rc == API_ERR_INVALID_PARAMETERS);
  if (rc == API_ERR_NO_ERROR) check(level >= 0.0f && level <= 255.0f && voltage >= 0.0f);
  if (rc != API_ERR_NO_ERROR && rc != API_ERR_INVALID_PARAMETERS) {
    check(link_code(rc) || rc == API_ERR_NO_BATTERY);
  }

  status = -1;
  rc = API_PM_GetPowerStatus(&status);
  check(rc == API_ERR_NO_ERROR ? status == 0 || status == 1 || status == 2 || status == 9
                               : link_code(rc) && status == -1);

  std::int32_t pin = -1;
  rc = API_GNSS_GetPin1Level(&pin);
  check(rc == API_ERR_NO_ERROR ? pin == 0 || pin == 1 : link_code(rc));

  pm::close_pmu_descriptor();
  return 0;
}
