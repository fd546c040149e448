/*
 * Turns the number into decimal text and leaves the storing to INISetString.
 */
#include "ini.h"

extern "C" void INISetInt(const char* key, int value) {
  char text[16];
  static_assert(sizeof text >= INI_INT_CHARS + 1, "the widest number and its zero");
  TAP_SPrint(text, "%d", value);
  INISetString(key, text);
}
