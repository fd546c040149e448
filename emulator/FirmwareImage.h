// The records and the function that the firmware image exports by name: the region-info table,
// the task table, the current-task index and the device-event function.
#pragma once

#include "platform/firmware.h"

namespace emu {

// The plug-in runs as this task, so that code assuming task 0 shows up.
constexpr int kPluginTask = 3;
constexpr int kTasks = 8;

void firmwareImageReset();
void firmwareImageSetDir(bool missing, const char* pathText);
FwTaskRecord& pluginTaskRecord();
FwRegionInfo& regionInfo(uint16_t handle);

}  // namespace emu
