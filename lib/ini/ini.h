// The INI text store: one settings text in memory, read and changed by key.
#ifndef LIB_INI_H
#define LIB_INI_H

#include "tap.h"

#ifdef __cplusplus
extern "C" {
#endif

enum { INI_KEY_CHARS = 78, INI_PATTERN_SIZE = 80, INI_VALUE_CHARS = 11 };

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
