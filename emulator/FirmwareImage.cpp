#include "FirmwareImage.h"

#include <cstring>

#include "Receiver.h"
#include "Screen.h"

extern "C" {
FwRegionInfo _osdInfo[emu::Screen::kMaxRegions];
FwTaskRecord _tapTask[emu::kTasks];
dword _curTapTask = emu::kPluginTask;
dword PutDevEvt(dword event, dword param);
}

namespace {
FwDirRecord g_dirRecord;
}

dword PutDevEvt(dword event, dword param) {
  emu::Receiver& rx = emu::Receiver::current();
  rx.trace.line("dev-event " + emu::Trace::hex(event) + " " + emu::Trace::hex(param));
  if ((event & 0xFFFF) == DEVEVT_POWER_OFF && !rx.powerOffIgnored && !rx.poweredOff) {
    rx.poweredOff = true;
    rx.trace.line("power-off");
  }
  return 1;
}

namespace emu {

void firmwareImageReset() {
  std::memset(_osdInfo, 0, sizeof _osdInfo);
  std::memset(_tapTask, 0, sizeof _tapTask);
  std::memset(&g_dirRecord, 0, sizeof g_dirRecord);
  _curTapTask = kPluginTask;
}

void firmwareImageSetDir(bool missing, const char* pathText) {
  g_dirRecord.path = pathText;
  _tapTask[kPluginTask].dir = missing ? nullptr : &g_dirRecord;
}

FwTaskRecord& pluginTaskRecord() { return _tapTask[kPluginTask]; }

FwRegionInfo& regionInfo(uint16_t handle) { return _osdInfo[handle % Screen::kMaxRegions]; }

}  // namespace emu
