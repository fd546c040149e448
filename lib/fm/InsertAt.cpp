#include "fm.h"

#include "libc.h"

// A position past the end appends and a negative one inserts at the start. The caller provides
// room for the text, the insertion and the terminating zero.
extern "C" void InsertAt(char* text, int pos, const char* insert) {
  if (text == 0 || insert == 0) return;
  const size_t len = strlen(text);
  size_t at = pos < 0 ? 0 : (size_t)pos;
  if (at > len) at = len;
  const size_t n = strlen(insert);
  text[len + n] = 0;
  for (size_t i = len; i > at; --i) text[i - 1 + n] = text[i - 1];
  TAP_MemCpy(text + at, insert, (dword)n);
}
