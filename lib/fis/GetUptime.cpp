#include "fis.h"

#include "libc.h"

extern "C" dword GetUptime(void) {
  FILE* file = fopen("/proc/uptime", "r");
  if (file == 0) return 0;
  char line[4096];
  if (fgets(line, sizeof line, file) != line) {
    fclose(file);
    return 0;
  }
  double seconds = 0;
  setlocale(LIBC_LC_NUMERIC, "C");
  int converted = sscanf(line, "%lf", &seconds);
  setlocale(LIBC_LC_NUMERIC, "");
  fclose(file);
  if (converted != 1) return 0;

  // The product is stored as a double, so that an x87 unit's wider registers round it as every
  // other machine does. Only conversions to a signed 32-bit integer are made, which need no
  // runtime helper; NaN fails the first test, and a product that no dword holds saturates.
  volatile double product = seconds * 100.0;
  const double centis = product;
  const double half = 2147483648.0;
  if (!(centis > 0)) return 0;
  if (centis >= 2 * half) return 0xFFFFFFFF;
  if (centis >= half) return (dword)(int)(centis - half) | 0x80000000u;
  return (dword)(int)centis;
}
