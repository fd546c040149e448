#include "hdd.h"

// The folder stack shared by HDD_TAP_PushDir and HDD_TAP_PopDir; -1 is empty.
char TAPDirStack[HDD_DIR_STACK_DEPTH][HDD_DIR_PATH_SIZE] = {};
int TAPDirStackDepth = -1;
