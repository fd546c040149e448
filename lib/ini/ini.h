// The INI text store: one settings text in memory, read and changed by key.
#ifndef LIB_INI_H
#define LIB_INI_H

#include "tap.h"

#ifdef __cplusplus
extern "C" {
#endif

// The store's limits: each with its bounds and what depends on it. A size that follows from a
// limit is written as an expression of it, and where a buffer depends on one, a static_assert in
// that file holds the relation.
enum {
  // A key is looked up and written by its first INI_KEY_CHARS characters: keys that agree in them
  // are one key. From 1 to 1024, as every lookup keeps its key pattern on the stack. The settings
  // file's keys must be no longer: its save formats each key's line in an area sized from
  // INI_PATTERN_SIZE (a test of the settings holds the keys to it).
  INI_KEY_CHARS = 78,
  // The key pattern: the first INI_KEY_CHARS characters of the key, "=" and the zero. Written by
  // INIKeyPattern, held by INIGetInt and INISetString.
  INI_PATTERN_SIZE = INI_KEY_CHARS + 2,
  // The widest decimal text of a signed 32-bit number, "-2147483648": INISetInt's text holds it
  // and its zero.
  INI_INT_CHARS = 11,
  // INIGetInt checks at most this many characters of a value (INIFindStartEnd's limit is the key
  // pattern's length plus this); the conversion then takes every digit. From 2, a minus sign and
  // a digit, below which a negative number that INISetInt writes would not read back. 11 is as
  // wide as INI_INT_CHARS, so that every such number is checked whole.
  INI_VALUE_CHARS = 11,
};

extern char* INIBuffer;
extern dword BufferSize;
extern char* INICommentBuffer;

int INIOpenFile(const char* fileName, const char* appName);
int INIGetInt(const char* key, int defaultValue, int minValue, int maxValue);
void INISetString(const char* key, const char* value);
void INISetInt(const char* key, int value);
int INISaveFile(const char* fileName, dword location, const char* appName);
void INICloseFile(void);
void INIFindStartEnd(const char* pattern, char** start, char** end, dword limit);
char* stricstr(const char* text, const char* pattern);
// Writes the key pattern, the first INI_KEY_CHARS characters of key and "=", into pattern (an
// area of INI_PATTERN_SIZE bytes); returns its length.
dword INIKeyPattern(const char* key, char* pattern);

#ifdef __cplusplus
}
#endif

#endif
