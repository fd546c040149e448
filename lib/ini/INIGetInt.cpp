/*
 * Reads the decimal number after the key and clamps it; a key not found, a line without an end or
 * a stray character gives the default unclamped.
 */
#include "ini.h"

#include "libc.h"

static_assert(INI_VALUE_CHARS >= 2, "a negative value is a minus sign and at least one digit");

extern "C" int INIGetInt(const char* key, int defaultValue, int minValue, int maxValue) {
  if (key == 0) return 0;
  char pattern[INI_PATTERN_SIZE];
  const dword length = INIKeyPattern(key, pattern);
  char* start = 0;
  char* end = 0;
  INIFindStartEnd(pattern, &start, &end, length + INI_VALUE_CHARS);
  if (start == 0 || end == 0) return defaultValue;
  const char* value = start + length;
  // With nothing after the "=", end lies on the "=" itself, one before value.
  if (end < value) return defaultValue;

  for (const char* c = value; c <= end; ++c) {
    // A minus sign counts only with something after it, so a lone "-" gives the default.
    if (c == value && *c == '-' && c < end) continue;
    if (*c < '0' || *c > '9') return defaultValue;
  }

  int result = (int)strtoul(value, 0, 10);
  if (result < minValue) result = minValue;
  if (result > maxValue) result = maxValue;
  return result;
}
