// The plug-in's own globals and routines, shared by its files.
#ifndef PLUGIN_VESPERON_H
#define PLUGIN_VESPERON_H

#include "tap.h"

#ifdef __cplusplus
extern "C" {
#endif

// Settings values, filled from the settings file at start.
extern int vesperonhour, vesperonmin;
extern int vesperonhour_a, vesperonmin_a;
extern int vesperonhour_b, vesperonmin_b;
extern int vesperonminutes;
extern int vesperonmode;

// The settings keys in file order, which is the order of reading and of writing: each key's
// name, the global it fills, its default and its range.
typedef struct Setting {
  const char* key;
  int* value;
  int initial, minimum, maximum;
} Setting;
enum { SETTINGS_COUNT = 8 };
extern const Setting vesperonsettings[SETTINGS_COUNT];

// Controller state.
extern dword vesperontick;
extern dword finalvesperontick;
extern int reachedvesperontime;
extern int countdown;
extern int precountdown;
// The countdown's length in ticks.
extern const dword countdownticks;

// The oldest date of FirmwareTMS.dat that the start-up check accepts: year, month, day.
extern const dword oldestfirmwaredat[3];

// Clock and service as read at the start of the current event.
extern byte eventhour, eventminute;
extern int eventservicetype;

// The notice window.
enum { NOTICE_NO_FIRMWARE_DAT = 0, NOTICE_OLD_FIRMWARE_DAT = 1, NOTICE_COUNTDOWN = 2 };
enum { DIALOG_NONE = -1 };
// The message lines of each notice kind: a message number and its row; -1 ends a list and
// COUNTDOWN_LINE stands for the formatted seconds.
enum { NOTICE_KINDS = 3, NOTICE_LINES_MAX = 4, COUNTDOWN_LINE = 99 };
typedef struct NoticeLine {
  int message;
  dword y;
} NoticeLine;
extern const NoticeLine noticelines[NOTICE_KINDS][NOTICE_LINES_MAX];
extern int dialogisActive;
extern word dialogregion;
extern int lang;

#define VESPERON_PROGRAM_FILES "/ProgramFiles"
#define VESPERON_SETTINGS "Settings"
#define VESPERON_APP "Vesperon"
#define VESPERON_SETTINGS_DIR "/ProgramFiles/Settings/Vesperon"
#define VESPERON_INI "Vesperon.ini"
// The settings folder, the settings file's name and that of its save file (which lies beside
// it), as data of the plug-in.
extern const char vesperonsettingsdir[];
extern const char vesperonsettingsfile[];
extern const char vesperonsavefile[];

// Whether tick a comes after tick b. The difference is read as a signed number, so the answer
// stays right when the counter wraps past 2^32 (about every 497 days) between the two.
static inline int TickIsAfter(dword a, dword b) { return (int32_t)(a - b) > 0; }

int TAP_Main(void);
dword TAP_EventHandler(dword event, dword param1, dword param2);

void MakeSettingsFolders(void);
int CheckFirmwareDat(void);
int LoadINI(void);
void ArmIdleDeadline(void);
void InstallKeyHook(void);
dword KeyRule(dword key);
void IdleRule(void);
void DisplayDialogWindow(int kind);
void HideDialogWindow(void);

#ifdef __cplusplus
}
#endif

#endif
