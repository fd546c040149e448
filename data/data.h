// Constant data built into the plug-in: the message table and the button face. The font is
// declared with the text drawing.
#ifndef DATA_DATA_H
#define DATA_DATA_H

#include "tap.h"

#ifdef __cplusplus
extern "C" {
#endif

enum { MESSAGES = 7, LANGUAGE_SLOTS = 3, MESSAGE_SLOT_SIZE = 256 };
enum { SELECT_CPM_SIZE = 153 };

// Message m in slot s starts at byte m * 768 + s * 256; slot 0 English, 2 German, 1 empty.
extern const char translation[MESSAGES][LANGUAGE_SLOTS][MESSAGE_SLOT_SIZE];
extern const byte _selectCpm[SELECT_CPM_SIZE];
extern const TapGd _selectGd;

#ifdef __cplusplus
}
#endif

#endif
