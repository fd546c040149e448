// Folders of the receiver's disk: the folder change, the folder stack and the file search.
#ifndef LIB_HDD_H
#define LIB_HDD_H

#include "tap.h"

#ifdef __cplusplus
extern "C" {
#endif

// Where a file was found, or where a store is to be written.
typedef enum INIFolder {
  INIFolderNone = 0,
  INIFolderNew = 1,
  INIFolderCurrent = 2,
  INIFolderApp = 3,
  INIFolderSettings = 4,
  INIFolderProgramFiles = 5,
} INIFolder;

enum { HDD_DIR_STACK_DEPTH = 16, HDD_DIR_PATH_SIZE = 200, HDD_CHANGEDIR_SCRATCH = 256 };

// Results of HDD_TAP_GetCurrentDir.
enum {
  HDD_DIR_OK = 0,
  HDD_DIR_NO_TASKS = -3,   // the firmware's task records cannot be reached
  HDD_DIR_NO_PATH = -4,    // no usable path: none recorded, or it does not fit an entry
};

extern char TAPDirStack[HDD_DIR_STACK_DEPTH][HDD_DIR_PATH_SIZE];
extern int TAPDirStackDepth;

// 1 when the folder was entered (as given, or with its name in UTF-8), else 0.
int HDD_ChangeDir(const char* dir);
// As HDD_ChangeDir, but a folder that is current already is not entered again, which would cost a
// disk operation.
TAP_INTERNAL int HDD_EnterDir(const char* path);
// dest must hold twice the length of src plus one byte.
void StrToUTF8(const char* src, char* dest);
int CharToUTF8(const char* c);

int HDD_TAP_GetCurrentDir(char* path);
int HDD_TAP_PushDir(void);
int HDD_TAP_PopDir(void);
int INILocateFile(const char* fileName, const char* appName);

// The store's three folders, outermost first: /ProgramFiles, its Settings, and in that the app's
// own folder, named by the app. The search, the save and its recovery all go by this table.
enum { INI_FOLDER_NAMES = 2 };
TAP_INTERNAL extern const char* const INIFolderNames[INI_FOLDER_NAMES];
// Writes the path of the folder of a location (INIFolderApp, INIFolderSettings or
// INIFolderProgramFiles) into path, an area of HDD_DIR_PATH_SIZE bytes, and with a fileName, "/"
// and the file's name after it; 0 for another location, an app name that is empty or starts with
// "/", or a path that does not fit.
int INIFolderPath(int location, const char* appName, const char* fileName, char* path);
// Makes the folder of a location current (by HDD_EnterDir); INIFolderCurrent is the current
// folder. With make, the folders missing on the way are made. 1 when it is current.
TAP_INTERNAL int INIEnterFolder(int location, const char* appName, int make);

#ifdef __cplusplus
}
#endif

#endif
