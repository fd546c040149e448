#include "ini.h"

// Only A-Z fold: the text is ISO 8859-1, and a case table indexed by a signed char would be read
// out of bounds for bytes above 0x7F.
extern "C" char* stricstr(const char* text, const char* pattern) {
  if (text == 0 || pattern == 0 || *pattern == 0) return 0;
  for (; *text; ++text) {
    dword i = 0;
    for (;; ++i) {
      char p = pattern[i];
      if (p == 0) return (char*)text;
      char t = text[i];
      if (p >= 'A' && p <= 'Z') p = (char)(p - 'A' + 'a');
      if (t >= 'A' && t <= 'Z') t = (char)(t - 'A' + 'a');
      if (t != p) break;
    }
  }
  return 0;
}
