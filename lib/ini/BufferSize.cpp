#include "ini.h"

// Capacity of INIBuffer in bytes; 0 while no store is open.
dword BufferSize = 0;
