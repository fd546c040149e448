#include "fis.h"

#include "libc.h"

extern "C" void* TryResolve(const char* name) {
  if (name == 0) return 0;
  void* image = dlopen(0, LIBC_RTLD_LAZY_GLOBAL);
  if (image == 0) return 0;
  // A symbol may legitimately sit at a null address; only the loader's error tells a miss. An
  // error of an earlier call stays pending until read, however many calls succeed after it, so
  // it is read first: the error read after the lookup is the lookup's own.
  dlerror();
  void* address = dlsym(image, name);
  const char* error = dlerror();
  dlclose(image);
  return error ? 0 : address;
}
