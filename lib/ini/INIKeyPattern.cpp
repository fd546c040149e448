/*
 * Builds the search text and returns its length, which is also the distance from a match to its
 * value. A key past INI_KEY_CHARS is cut.
 */
#include "ini.h"

static_assert(INI_KEY_CHARS >= 1 && INI_KEY_CHARS <= 1024, "INI_KEY_CHARS is 1 to 1024");
static_assert(INI_PATTERN_SIZE >= INI_KEY_CHARS + 2, "the pattern holds the key, \"=\" and the zero");

extern "C" dword INIKeyPattern(const char* key, char* pattern) {
  dword n = 0;
  while (n < INI_KEY_CHARS && key[n]) {
    pattern[n] = key[n];
    ++n;
  }
  pattern[n++] = '=';
  pattern[n] = 0;
  return n;
}
