#include "ini.h"

// The value's line ends at whichever of CR and LF comes first after the key: a CR-only line
// followed somewhere by an LF still ends at its own CR, so a change of its value never swallows
// the lines after it.
extern "C" void INIFindStartEnd(const char* pattern, char** start, char** end, dword limit) {
  if (start == 0 || end == 0 || limit == 0) return;
  if (INIBuffer == 0) {
    *start = 0;
    return;
  }
  *end = 0;

  char* found = stricstr(INIBuffer, pattern);
  while (found) {
    const char before = found == INIBuffer ? *found : found[-1];
    if (before != '#' && before != ';') break;
    found = stricstr(found + 1, pattern);
  }
  *start = found;
  if (found == 0) return;

  char* lineEnd = found;
  while (*lineEnd && *lineEnd != '\r' && *lineEnd != '\n') ++lineEnd;
  if (*lineEnd == 0) return;

  char* last = lineEnd - 1;
  if (last >= found && (dword)(last - found) >= limit) last = found + (limit - 1);
  *end = last;
}
