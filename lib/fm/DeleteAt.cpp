#include "fm.h"

#include "libc.h"

// A deletion that would run past the end is refused as a whole rather than shortened.
extern "C" void DeleteAt(char* text, int pos, int count) {
  if (text == 0 || pos < 0 || count < 0) return;
  const size_t len = strlen(text);
  if ((size_t)pos >= len || (size_t)count > len - (size_t)pos) return;
  memmove(text + pos, text + pos + count, len - (size_t)pos - (size_t)count + 1);
}
