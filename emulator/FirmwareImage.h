// The records and the function that the firmware image exports by name: the region-info table,
// the task table, the current-task index and the device-event function; and the current folder's
// record, which the task table points to.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/firmware.h"

namespace emu {

// The plug-in runs as this task, so that code assuming task 0 shows up.
constexpr int kPluginTask = 3;
constexpr int kTasks = 8;

void firmwareImageReset();
void firmwareImageSetDir(bool missing, const char* pathText);
FwTaskRecord& pluginTaskRecord();
FwRegionInfo& regionInfo(uint16_t handle);

// The records lie each before a page that takes no store, with guard bytes between.
// The record whose such page holds the address, or null.
const char* firmwareRecordBefore(uintptr_t address);
// The records whose guard bytes changed since the last look (each then put back).
std::vector<std::string> firmwareRecordsWrittenPast();

}  // namespace emu
