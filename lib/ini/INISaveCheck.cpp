/*
 * Hashes the text with 32-bit FNV-1a; the byte cast keeps char's sign out of it.
 */
#include "ini.h"

extern "C" dword INISaveCheck(const char* text, dword length) {
  dword check = 2166136261u;
  for (dword i = 0; i < length; ++i) {
    check ^= (byte)text[i];
    check *= 16777619u;
  }
  return check;
}
