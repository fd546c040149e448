#include "ini.h"

// Released by INICloseFile; no operation of the store sets it.
char* INICommentBuffer = 0;
