/* The error look-up seen from C: the public headers compile as C99 and the library links. */
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "orv/orv_api.h"

/* One expected outcome: the code, the exact text, and the return value, which is 0 for a known
   code and 1 for an unknown one. */
struct text_case {
  int32_t code;
  const char* text;
  int32_t result;
};

/* Codes up to 219 have messages. 220 and -1 get the unknown text with the code in hex, and -1
   appears as its 32-bit pattern 0xffffffff. */
static const struct text_case cases[] = {
    {0, "No Error", 0},
    {1, "Unable to find a corresponding error message", 0},
    {31, " Failed to get priority of process", 0},
    {77, "NOR Flash Initialization failed ", 0},
    {207, "AT&F0 (reset to factory setting) not acknowledged", 0},
    {219, "GSM Invalid Network Settings", 0},
    {220, "Unknown error code: 0xdc", 1},
    {-1, "Unknown error code: 0xffffffff", 1},
};

int main(void) {
  unsigned passed = 0;
  unsigned failed = 0;
  size_t i;

  for (i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    char text[API_ERROR_TEXT_SIZE];
    int32_t result;
    int ok;

    /* The buffer is zeroed so that a text left unwritten compares as empty. */
    memset(text, 0, sizeof text);
    result = API_GetErrorText(cases[i].code, text);
    ok = result == cases[i].result && strcmp(text, cases[i].text) == 0;
    printf("%s code %ld: result %ld, text \"%s\"\n", ok ? "ok  " : "FAIL", (long)cases[i].code,
           (long)result, text);
    if (ok) {
      ++passed;
    } else {
      printf("     expected result %ld, text \"%s\"\n", (long)cases[i].result, cases[i].text);
      ++failed;
    }
  }
  printf("%u passed, %u failed\n", passed, failed);
  /* The exit status is 0 only when every case passed. */
  return failed == 0 ? 0 : 1;
}
