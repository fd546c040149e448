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
// dest must hold twice the length of src plus one byte.
void StrToUTF8(const char* src, char* dest);
int CharToUTF8(const char* c);

int HDD_TAP_GetCurrentDir(char* path);
int HDD_TAP_PushDir(void);
int HDD_TAP_PopDir(void);
int INILocateFile(const char* fileName, const char* appName);

#ifdef __cplusplus
}
#endif

#endif
