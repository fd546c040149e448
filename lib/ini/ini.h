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

// A file is rewritten so that the power may go at any moment and nothing is lost. The platform has
// no rename, and a file being written may be left cut short, empty or zeroed. So the new text first
// goes whole into a save file, named after the file with INI_SAVE_SUFFIX, behind a header that
// names the file's folder, the text's length and a check of its bytes; only once the save file is
// closed is the file deleted and written, and last the save file removed. The save file lies in
// the app's own folder, or beside the file where no app is named or the file is the current
// folder's; INIFinishSave, called in that folder, finishes a rewrite that a cut broke off.
#define INI_SAVE_SUFFIX ".saving"
#define INI_SAVE_MARK "\x7fINIsave"
enum {
  INI_SAVE_MARK_SIZE = 8,
  // The save file's name: the file's name, the suffix and the zero. A caller whose file name is
  // fixed holds it to this with a static_assert; a longer one is refused.
  INI_SAVE_NAME_SIZE = 64,
};
typedef struct INISaveHeader {
  char mark[INI_SAVE_MARK_SIZE];  // INI_SAVE_MARK without its zero
  dword folder;                   // the INIFolder code of the file's folder
  dword length;                   // of the text that follows
  dword check;                    // INISaveCheck of the text
} INISaveHeader;
// How a file of the current folder stands to a text: the same bytes, what a write of the text cut
// short can leave (a first part of it, or zeros up to its length), or other.
enum { INI_FILE_MISSING, INI_FILE_SAME, INI_FILE_CUT_SHORT, INI_FILE_OTHER, INI_FILE_UNREADABLE };
// The chunk in which INICompareFile reads a file.
enum { INI_COMPARE_CHUNK = 256 };

extern char* INIBuffer;
extern dword BufferSize;
extern char* INICommentBuffer;

int INIOpenFile(const char* fileName, const char* appName);
int INIGetInt(const char* key, int defaultValue, int minValue, int maxValue);
void INISetString(const char* key, const char* value);
void INISetInt(const char* key, int value);
void INICloseFile(void);
void INIFindStartEnd(const char* pattern, char** start, char** end, dword limit);
char* stricstr(const char* text, const char* pattern);
// Writes the key pattern, the first INI_KEY_CHARS characters of key and "=", into pattern (an
// area of INI_PATTERN_SIZE bytes); returns its length.
TAP_INTERNAL dword INIKeyPattern(const char* key, char* pattern);
// The save: INIBuffer's text into fileName in the folder of location, by way of the save file,
// unless the file holds it already; back in the caller's folder after it. 1 when the file holds
// the text, 0 when it could not be written or a save file of an unfinished rewrite lies there.
int INISaveFile(const char* fileName, dword location, const char* appName);
// Finishes, in the folder current at the call, a rewrite that a save file shows unfinished, and
// removes a save file that a cut left cut short; text is null. The save itself passes the text
// that it has just put into the save file of the current folder, for the file in the folder of
// location, and the file is written whatever it holds. Either way the rewrite ends back in that
// folder, and removes the save file once the file holds the text. 1 when no rewrite is left
// unfinished.
TAP_INTERNAL int INIFinishSave(const char* fileName, const char* appName, const char* text,
                               dword length, int location);
// Writes the save file's name of fileName into name (INI_SAVE_NAME_SIZE bytes); 0 when too long.
TAP_INTERNAL int INISaveName(const char* fileName, char* name);
// 32-bit FNV-1a of the text.
TAP_INTERNAL dword INISaveCheck(const char* text, dword length);
TAP_INTERNAL int INICompareFile(const char* fileName, const char* text, dword length);
// Creates the file (which must not exist) and writes head, when not null, then the text, and
// closes it. 1 when every byte was written.
TAP_INTERNAL int INIWriteFile(const char* fileName, const void* head, dword headLength,
                              const char* text, dword length);

#ifdef __cplusplus
}
#endif

#endif
