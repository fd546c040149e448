// The key translation hook in front of the plug-in's event handler.
#include "vesperon.h"

#include "key.h"

extern "C" void InstallKeyHook(void) { KeyTranslate(1, TAP_EventHandler); }
