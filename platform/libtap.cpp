// The platform library as the plug-in links against it: one 32-bit variable for each service of
// tap.h, which the firmware fills with the service's address before the plug-in starts. It holds
// no code and is never shipped; the plug-in only takes its name, /tapapi/TMS/libtap.so, as needed.
#include "tap.h"

#define SERVICE(name) decltype(name) name
extern "C" {
SERVICE(TAP_GetTick);
SERVICE(TAP_GetTime);
SERVICE(TAP_ExtractMjd);
SERVICE(TAP_MakeMjd);
SERVICE(TAP_Channel_GetCurrent);
SERVICE(TAP_GetSystemVar);
SERVICE(TAP_GetSystemId);
SERVICE(TAP_GetVersion);
SERVICE(TAP_Exit);
SERVICE(TAP_Sleep);
SERVICE(TAP_Print);
SERVICE(TAP_SPrint);
SERVICE(TAP_MemAlloc);
SERVICE(TAP_MemFree);
SERVICE(TAP_MemSet);
SERVICE(TAP_MemCpy);
SERVICE(TAP_Hdd_ChangeDir);
SERVICE(TAP_Hdd_Exist);
SERVICE(TAP_Hdd_Delete);
SERVICE(TAP_Hdd_Create);
SERVICE(TAP_Hdd_Fopen);
SERVICE(TAP_Hdd_Flen);
SERVICE(TAP_Hdd_Fread);
SERVICE(TAP_Hdd_Fwrite);
SERVICE(TAP_Hdd_Fclose);
SERVICE(TAP_Hdd_GetRecInfo);
SERVICE(TAP_Osd_Create);
SERVICE(TAP_Osd_Delete);
SERVICE(TAP_Osd_Sync);
SERVICE(TAP_Osd_Draw3dBoxFill);
SERVICE(TAP_Osd_FillBox);
SERVICE(TAP_Osd_PutGd);
SERVICE(TAP_Osd_SaveBox);
SERVICE(TAP_Osd_RestoreBox);
SERVICE(TAP_ExitNormal);
SERVICE(TAP_EnterNormal);
}
