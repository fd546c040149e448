#include "ini.h"

#include "libc.h"

// Sizes are summed in 64 bits so that none wraps; the capacity grows by at most one step, to the
// next multiple of 1024 above it.
extern "C" void INISetString(const char* key, const char* value) {
  if (key == 0 || value == 0 || INIBuffer == 0) return;
  char pattern[INI_PATTERN_SIZE];
  const dword patternLength = INIKeyPattern(key, pattern);
  const dword valueLength = strlen(value);
  const dword textLength = strlen(INIBuffer);
  char* start = 0;
  char* end = 0;
  INIFindStartEnd(pattern, &start, &end, BufferSize);
  const bool replace = start && end;

  dword before = 0;
  const char* after = 0;
  dword afterLength = 0;
  uint64_t needed;
  if (replace) {
    before = (dword)(start - INIBuffer);
    after = end + 1;
    afterLength = textLength - (dword)(after - INIBuffer);
    needed = (uint64_t)before + afterLength + 2 + patternLength + valueLength;
  } else {
    needed = (uint64_t)textLength + patternLength + valueLength + 3;
  }

  dword size = BufferSize;
  if (needed > size) {
    const uint64_t grown = ((uint64_t)(BufferSize / 1024) + 1) << 10;
    if (grown < needed || grown > 0xFFFFFFFFu) return;
    size = (dword)grown;
  }

  if (replace) {
    // The line end after the old value stays; the caller's spelling of the key replaces the
    // text's.
    char* text = (char*)TAP_MemAlloc(size);
    if (text == 0) return;
    TAP_MemSet(text, 0, size);
    TAP_MemCpy(text, INIBuffer, before);
    TAP_MemCpy(text + before, pattern, patternLength);
    TAP_MemCpy(text + before + patternLength, value, valueLength);
    TAP_MemCpy(text + before + patternLength + valueLength, after, afterLength);
    TAP_MemFree(INIBuffer);
    INIBuffer = text;
    BufferSize = size;
    return;
  }

  if (size != BufferSize) {
    char* text = (char*)TAP_MemAlloc(size);
    if (text == 0) return;
    TAP_MemSet(text, 0, size);
    TAP_MemCpy(text, INIBuffer, BufferSize);
    TAP_MemFree(INIBuffer);
    INIBuffer = text;
    BufferSize = size;
  }
  char* tail = INIBuffer + textLength;
  TAP_MemCpy(tail, pattern, patternLength);
  TAP_MemCpy(tail + patternLength, value, valueLength);
  TAP_MemCpy(tail + patternLength + valueLength, "\r\n", 3);
}
