// The plug-in's start-up and event dispatch.
#include "vesperon.h"

#include "hdd.h"

extern "C" {

byte eventhour = 0;
byte eventminute = 0;
int eventservicetype = 0;

void MakeSettingsFolders(void) {
  HDD_ChangeDir(VESPERON_PROGRAM_FILES);
  if (TAP_Hdd_Exist(VESPERON_SETTINGS) == 0) TAP_Hdd_Create(VESPERON_SETTINGS, ATTR_FOLDER);
  HDD_ChangeDir(VESPERON_SETTINGS);
  // A folder created here is not entered; TAP_Main changes to the settings folder itself.
  if (TAP_Hdd_Exist(VESPERON_APP) != 0)
    HDD_ChangeDir(VESPERON_APP);
  else
    TAP_Hdd_Create(VESPERON_APP, ATTR_FOLDER);
}

int TAP_Main(void) {
  MakeSettingsFolders();
  if (!CheckFirmwareDat()) return 1;
  HDD_ChangeDir(VESPERON_SETTINGS_DIR);
  LoadINI();
  // Must follow LoadINI, which reads the vesperonminutes that the deadline is counted from.
  ArmIdleDeadline();
  InstallKeyHook();
  return 1;
}

dword TAP_EventHandler(dword event, dword param1, dword param2) {
  (void)param2;
  word mjd;
  byte sec;
  int serviceNumber;
  // Refreshed before the dispatch, as IdleRule compares these globals with the daily times and the
  // mode.
  TAP_GetTime(&mjd, &eventhour, &eventminute, &sec);
  TAP_Channel_GetCurrent(&eventservicetype, &serviceNumber);
  switch ((word)event) {
    case EVT_STOP:
      if (dialogisActive != DIALOG_NONE) HideDialogWindow();
      TAP_Exit();
      return param1;
    case EVT_KEY:
      // 0 when the key closed an open dialog, and KeyEvent then returns 0 as well.
      return KeyRule(param1);
    case EVT_IDLE:
      IdleRule();
      return param1;
    default:
      return param1;
  }
}
}
