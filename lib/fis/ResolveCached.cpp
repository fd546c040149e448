#include "fis.h"

// A found address is kept for the plug-in's life; a missing one is looked up again next time.
extern "C" void* ResolveCached(void** cache, const char* name) {
  if (*cache == 0) *cache = TryResolve(name);
  return *cache;
}
