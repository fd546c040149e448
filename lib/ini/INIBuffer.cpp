/*
 * The store's text, held from INIOpenFile until INICloseFile frees it.
 */
#include "ini.h"

char* INIBuffer = 0;
