/*
 * Swaps KeyTranslateHook for the current task's event handler in the firmware's task table, and
 * back again. The displaced handler waits in Original_TAP_EventHandler, through which the hook
 * passes events on.
 */
#include "key.h"

#include "fis.h"
#include "fwdat.h"

extern "C" {

int RemoteType = 1;
TAP_EventHandlerFn Original_TAP_EventHandler = 0;

static void UpdateRemoteType(void) {
  FwDatHeader* header;
  FwDatModel* models;
  // Without the image or a matching record RemoteType keeps its value.
  if (!LoadFirmwareDat(&header, &models, 0)) return;
  // The loader has checked that the image holds all of its model records.
  for (dword i = 0; i < header->modelCount; ++i) {
    if (TAP_GetSystemId() == models[i].systemId) {
      RemoteType = (int)models[i].remoteType;
      return;
    }
  }
}

int KeyTranslate(int enable, TAP_EventHandlerFn handler) {
  UpdateRemoteType();
  FwTaskRecord* tasks = FIS_vTAPTable();
  dword* current = FIS_vCurTapTask();
  if (tasks == 0 || current == 0) return 0;
  FwTaskRecord* task = &tasks[*current];
  if (enable) {
    if (task->eventHandler != handler) return 0;
    // Set before the table points to the hook, which calls through it.
    Original_TAP_EventHandler = handler;
    task->eventHandler = KeyTranslateHook;
    return 1;
  }
  if (task->eventHandler != KeyTranslateHook) return 0;
  task->eventHandler = Original_TAP_EventHandler;
  Original_TAP_EventHandler = 0;
  return 1;
}
}
