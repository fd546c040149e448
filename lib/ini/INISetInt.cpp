#include "ini.h"

extern "C" void INISetInt(const char* key, int value) {
  char text[16];
  TAP_SPrint(text, "%d", value);
  INISetString(key, text);
}
