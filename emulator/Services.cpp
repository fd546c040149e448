// The firmware's services: each TAP_ variable holds the address of a function that acts on the
// current receiver.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "FirmwareImage.h"
#include "Mjd.h"
#include "Receiver.h"
#include "platform/tap.h"

namespace {

using emu::Receiver;
using emu::Trace;

Receiver& rx() { return Receiver::current(); }

// A TapFile handle is the disk's file number.
TapFile* toHandle(int n) { return reinterpret_cast<TapFile*>(static_cast<uintptr_t>(n)); }
int fromHandle(TapFile* f) { return static_cast<int>(reinterpret_cast<uintptr_t>(f)); }

std::string nameOf(const char* name) { return name ? std::string(name) : std::string(); }

dword getTick() { return rx().clock.tick(); }

int getTime(word* mjd, byte* hour, byte* min, byte* sec) {
  const emu::Clock& c = rx().clock;
  if (mjd) *mjd = c.mjd();
  if (hour) *hour = static_cast<byte>(c.hour());
  if (min) *min = static_cast<byte>(c.minute());
  if (sec) *sec = static_cast<byte>(c.second());
  return 1;
}

void extractMjd(word mjd, word* year, byte* month, byte* day, byte* weekDay) {
  const emu::CivilDate d = emu::civilFromMjd(mjd);
  if (year) *year = static_cast<word>(d.year);
  if (month) *month = static_cast<byte>(d.month);
  if (day) *day = static_cast<byte>(d.day);
  if (weekDay) *weekDay = static_cast<byte>(d.weekDay);
}

int makeMjd(word year, byte month, byte day) {
  if (month < 1 || month > 12 || day < 1 || day > 31) return 0;
  return static_cast<int>(emu::mjdFromCivil(year, month, day));
}

int channelGetCurrent(int* svcType, int* svcNum) {
  if (svcType) *svcType = rx().serviceType;
  if (svcNum) *svcNum = rx().serviceNumber;
  return 1;
}

int getSystemVar(int varId) { return varId == SYSVAR_LANGUAGE ? rx().language : 0; }
dword getSystemId() { return rx().systemId; }
dword getVersion() {
  ++rx().versionCalls;
  return rx().version;
}

void exitPlugin() {
  rx().exitRequested = true;
  rx().trace.line("exit");
}

void sleepTicks(dword ticks) { rx().clock.advance(ticks); }

void print(const void* fmt, ...) {
  char buf[4096];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(buf, sizeof buf, static_cast<const char*>(fmt), ap);
  va_end(ap);
  rx().trace.line("print " + Trace::quote(buf));
}

void sprint(void* s, const void* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::vsprintf(static_cast<char*>(s), static_cast<const char*>(fmt), ap);
  va_end(ap);
}

void* memAlloc(dword size) { return rx().memory.allocate(size); }

int memFree(const void* addr) {
  if (!addr) return 0;
  if (rx().memory.release(addr)) return 1;
  rx().fault("TAP_MemFree of a block the firmware did not hand out");
  return 0;
}

void memSet(void* s, byte c, dword n) { std::memset(s, c, n); }
void memCpy(void* d, const void* s, dword n) { std::memcpy(d, s, n); }

// A planned disk failure falls on this call: the operation is not made and reports failure. The
// length and the close of an open file are answered from its handle, so they never fail.
bool diskFails(const char* call, const char* name = nullptr) {
  return rx().diskFaults.fails(name ? std::string(call) + " " + Trace::quote(name) : call);
}

// The firmware's folder change answers its own success value, and any other value for failure.
dword hddChangeDir(const char* dir) {
  Receiver& r = rx();
  r.changeDirCalls.push_back(nameOf(dir));
  if (diskFails("TAP_Hdd_ChangeDir", dir) || !dir || !r.disk.changeDir(dir))
    return r.changeDirSuccess + 1;
  r.refreshDirRecord();
  return r.changeDirSuccess;
}

int hddExist(const char* name) {
  return !diskFails("TAP_Hdd_Exist", name) && name && rx().disk.exists(name) ? 1 : 0;
}
int hddDelete(const char* name) {
  return !diskFails("TAP_Hdd_Delete", name) && name && rx().disk.remove(name) ? 1 : 0;
}

dword hddCreate(const char* name, byte attr) {
  if (diskFails("TAP_Hdd_Create", name) || !name) return 0;
  if (attr == ATTR_FOLDER) return rx().disk.makeFolder(name) ? 1 : 0;
  return rx().disk.makeFile(name) ? 1 : 0;
}

TapFile* hddFopen(const char* name) {
  return !diskFails("TAP_Hdd_Fopen", name) && name ? toHandle(rx().disk.open(name)) : nullptr;
}

dword hddFlen(TapFile* f) {
  auto n = rx().disk.length(fromHandle(f));
  if (!n) rx().fault("TAP_Hdd_Flen of a file that is not open");
  return n.value_or(0);
}

dword hddFread(void* buf, dword size, dword count, TapFile* f) {
  if (diskFails("TAP_Hdd_Fread")) return 0;
  auto n = rx().disk.read(fromHandle(f), buf, size, count);
  if (!n) rx().fault("TAP_Hdd_Fread of a file that is not open");
  return n.value_or(0);
}

dword hddFwrite(const void* buf, dword size, dword count, TapFile* f) {
  if (diskFails("TAP_Hdd_Fwrite")) return 0;
  auto n = rx().disk.write(fromHandle(f), buf, size, count);
  if (!n) rx().fault("TAP_Hdd_Fwrite of a file that is not open");
  return n.value_or(0);
}

void hddFclose(TapFile* f) {
  if (!rx().disk.close(fromHandle(f))) rx().fault("TAP_Hdd_Fclose of a file that is not open");
}

int hddGetRecInfo(byte slot, void* recInfo) {
  Receiver& r = rx();
  r.recordingSlotsAsked.push_back(slot);
  if (slot >= Receiver::kRecordingSlots || !recInfo) return 0;
  std::memset(recInfo, 0, REC_INFO_SIZE);
  static_cast<byte*>(recInfo)[0] = r.recordings[slot];
  return 1;
}

int osdCreate(dword x, dword y, dword w, dword h, byte, int) {
  Receiver& r = rx();
  auto handle = r.screen.create(static_cast<int>(x), static_cast<int>(y), static_cast<int>(w),
                                static_cast<int>(h));
  if (!handle) {
    r.trace.line("osd-create-failed " + std::to_string(x) + " " + std::to_string(y) + " " +
                 std::to_string(w) + " " + std::to_string(h));
    return 0xFFFF;
  }
  emu::regionInfo(*handle).width = static_cast<word>(w);
  r.trace.line("osd-create " + std::to_string(x) + " " + std::to_string(y) + " " +
               std::to_string(w) + " " + std::to_string(h) + " " + std::to_string(*handle));
  return *handle;
}

int osdDelete(word rgn) {
  Receiver& r = rx();
  r.trace.line("osd-delete " + std::to_string(rgn));
  if (!r.screen.remove(rgn)) return 0;
  std::memset(&emu::regionInfo(rgn), 0, sizeof(FwRegionInfo));
  return 1;
}

int osdSync() {
  rx().sync();
  return 1;
}

int osdDraw3dBoxFill(word rgn, dword x, dword y, dword w, dword h, dword c1, dword c2, dword fill) {
  return rx().screen.draw3dBoxFill(rgn, int(x), int(y), int(w), int(h), c1, c2, fill) ? 1 : 0;
}

int osdFillBox(word rgn, dword x, dword y, dword w, dword h, dword colour) {
  ++rx().fillBoxCalls;
  return rx().screen.fillBox(rgn, int(x), int(y), int(w), int(h), colour) ? 1 : 0;
}

int osdPutGd(word rgn, int x, int y, const TapGd* gd, int) {
  return gd && rx().screen.putGd(rgn, x, y, *gd) ? 1 : 0;
}

byte* osdSaveBox(word rgn, dword x, dword y, dword w, dword h) {
  Receiver& r = rx();
  ++r.saveBoxCalls;
  if (r.saveBoxFailures > 0) {
    --r.saveBoxFailures;
    return nullptr;
  }
  auto pixels = r.screen.saveBox(rgn, int(x), int(y), int(w), int(h));
  if (!pixels) return nullptr;
  void* block = r.memory.allocateUnplanned(pixels->size() * 4);
  if (!block) return nullptr;
  std::memcpy(block, pixels->data(), pixels->size() * 4);
  return static_cast<byte*>(block);
}

void osdRestoreBox(word rgn, dword x, dword y, dword w, dword h, const void* data) {
  ++rx().restoreBoxCalls;
  rx().screen.restoreBox(rgn, int(x), int(y), int(w), int(h), static_cast<const uint32_t*>(data));
}

int exitNormal() {
  rx().normalOperation = false;
  rx().trace.line("exit-normal");
  return 1;
}

int enterNormal() {
  rx().normalOperation = true;
  rx().trace.line("enter-normal");
  return 1;
}

}  // namespace

extern "C" {
dword (*TAP_GetTick)(void) = getTick;
int (*TAP_GetTime)(word*, byte*, byte*, byte*) = getTime;
void (*TAP_ExtractMjd)(word, word*, byte*, byte*, byte*) = extractMjd;
int (*TAP_MakeMjd)(word, byte, byte) = makeMjd;
int (*TAP_Channel_GetCurrent)(int*, int*) = channelGetCurrent;
int (*TAP_GetSystemVar)(int) = getSystemVar;
dword (*TAP_GetSystemId)(void) = getSystemId;
dword (*TAP_GetVersion)(void) = getVersion;
void (*TAP_Exit)(void) = exitPlugin;
void (*TAP_Sleep)(dword) = sleepTicks;
void (*TAP_Print)(const void*, ...) = print;
void (*TAP_SPrint)(void*, const void*, ...) = sprint;
void* (*TAP_MemAlloc)(dword) = memAlloc;
int (*TAP_MemFree)(const void*) = memFree;
void (*TAP_MemSet)(void*, byte, dword) = memSet;
void (*TAP_MemCpy)(void*, const void*, dword) = memCpy;
dword (*TAP_Hdd_ChangeDir)(const char*) = hddChangeDir;
int (*TAP_Hdd_Exist)(const char*) = hddExist;
int (*TAP_Hdd_Delete)(const char*) = hddDelete;
dword (*TAP_Hdd_Create)(const char*, byte) = hddCreate;
TapFile* (*TAP_Hdd_Fopen)(const char*) = hddFopen;
dword (*TAP_Hdd_Flen)(TapFile*) = hddFlen;
dword (*TAP_Hdd_Fread)(void*, dword, dword, TapFile*) = hddFread;
dword (*TAP_Hdd_Fwrite)(const void*, dword, dword, TapFile*) = hddFwrite;
void (*TAP_Hdd_Fclose)(TapFile*) = hddFclose;
int (*TAP_Hdd_GetRecInfo)(byte, void*) = hddGetRecInfo;
int (*TAP_Osd_Create)(dword, dword, dword, dword, byte, int) = osdCreate;
int (*TAP_Osd_Delete)(word) = osdDelete;
int (*TAP_Osd_Sync)(void) = osdSync;
int (*TAP_Osd_Draw3dBoxFill)(word, dword, dword, dword, dword, dword, dword, dword) =
    osdDraw3dBoxFill;
int (*TAP_Osd_FillBox)(word, dword, dword, dword, dword, dword) = osdFillBox;
int (*TAP_Osd_PutGd)(word, int, int, const TapGd*, int) = osdPutGd;
byte* (*TAP_Osd_SaveBox)(word, dword, dword, dword, dword) = osdSaveBox;
void (*TAP_Osd_RestoreBox)(word, dword, dword, dword, dword, const void*) = osdRestoreBox;
int (*TAP_ExitNormal)(void) = exitNormal;
int (*TAP_EnterNormal)(void) = enterNormal;
}
