#include "ini.h"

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
