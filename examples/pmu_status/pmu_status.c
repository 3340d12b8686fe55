/* pmu_status: starts the device API with the power-management unit, reads the PMU's power
 * status and prints it, or the error text of what failed. Stops the API either way.
 *
 * Exit status: 0 when the status was read, 1 when it could not be. */
#include <stdio.h>

#include "orv/orv_api.h"

static void print_error(const char* what, int32_t code) {
  char text[API_ERROR_TEXT_SIZE];
  if (API_GetErrorText(code, text) != API_ERR_NO_ERROR) text[0] = '\0';
  printf("%s failed: %d %s\n", what, (int)code, text);
}

int main(void) {
  int32_t status = -1;
  int32_t rc;

  printf("pmu_status on orv_api %s\n", ORV_API_VERSION_TEXT);
  /* Start-up prints a line for each module that fails and goes on with the others. */
  rc = API_Initialize(API_MODULE_SPI | API_MODULE_PM);
  if (rc != API_ERR_NO_ERROR) print_error("API_Initialize", rc);

  rc = API_PM_GetPowerStatus(&status);
  if (rc == API_ERR_NO_ERROR) {
    printf("power status: %d\n", (int)status);
  } else {
    print_error("API_PM_GetPowerStatus", rc);
  }

  API_Cleanup();
  return rc == API_ERR_NO_ERROR ? 0 : 1;
}
