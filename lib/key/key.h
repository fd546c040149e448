// The remote-control key translation hook in front of the plug-in's event handler.
#ifndef LIB_KEY_H
#define LIB_KEY_H

#include "tap.h"

#ifdef __cplusplus
extern "C" {
#endif

extern int RemoteType;
extern TAP_EventHandlerFn Original_TAP_EventHandler;

int KeyTranslate(int enable, TAP_EventHandlerFn handler);
dword KeyTranslateHook(dword event, dword param1, dword param2);

#ifdef __cplusplus
}
#endif

#endif
