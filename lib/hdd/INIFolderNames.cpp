#include "hdd.h"

// The app's own folder, the third, is named by the app.
extern "C" const char* const INIFolderNames[INI_FOLDER_NAMES] = {"/ProgramFiles", "Settings"};
