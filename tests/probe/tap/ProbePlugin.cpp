// A plug-in that calls the firmware's services and the system library wrongly on purpose: the
// event PROBE_EVENT with row N in its first parameter runs case N and answers what the service
// answered. Row 0 uses every service correctly; the test's table names what each row must bring.
#include "firmware.h"
#include "libc.h"
#include "tap_header.h"
#include "probe.h"

extern "C" {

TAP_SECTION("._tap_etcinfo") const char __tap_etc_str__[64] = "";
TAP_SECTION("._tap_description") const char __tap_description__[128] = "misuses each service";
TAP_SECTION("._tap_author_name") const char __tap_author_name__[64] = "tests";
TAP_SECTION("._tap_program_name") const char __tap_program_name__[64] = "Probe";
TAP_SECTION("._tap_id") const dword __tap_ud__ = 0x50524F42;
TAP_SECTION("._tap_header") const byte __tap_Header__[32] = TAP_HEADER_RECORD;

// Two opaque red pixels, packed as the firmware's graphics are: runs of count and colour.
static const byte probeRuns[] = {2, 0x00, 0xFC};
static const TapGd probeGd = {{1, 0, 0, 2}, probeRuns, 4, 2, 1};
static const TapGd probeGdWrongSize = {{1, 0, 0, 2}, probeRuns, 6, 2, 1};
static const TapGd probeGdWrongHeader = {{1, 0, 0, 3}, probeRuns, 4, 2, 1};
// One pixel's run for a graphic of two: what follows the runs is not the graphic's.
static const byte probeShortRuns[] = {1, 0x00, 0xFC};
static const TapGd probeGdShort = {{1, 0, 0, 2}, probeShortRuns, 4, 2, 1};

static int probeStatic = 0;
static char probeLine[64] = "";

static int newRegion(void) { return TAP_Osd_Create(10, 10, 40, 20, 0, 2); }

// The blocks of the memory rows come from these two, so that the fault lines can name the
// function that asked for each; neither may be inlined or turned into a tail call.
static void* probeLastBlock = 0;
__attribute__((noipa)) static byte* probeBlock(dword size) {
  probeLastBlock = TAP_MemAlloc(size);
  return (byte*)probeLastBlock;
}
__attribute__((noipa)) static byte* probeSave(int rgn, dword w, dword h) {
  probeLastBlock = TAP_Osd_SaveBox(rgn, 0, 0, w, h);
  return (byte*)probeLastBlock;
}

// Stores the services never see, made by a function of their own for the fault line to name.
__attribute__((noipa)) static void probeStore(byte* at) { *(volatile byte*)at = 1; }

// A text of 67 characters.
static const char probeLongText[] =
    "sixty-seven characters that no block of sixteen bytes can ever hold";

// Frees a block of more than the quarantine holds, which pushes every block freed before it out.
static void probeFlushQuarantine(void) { TAP_MemFree(probeBlock(0x110000)); }

// A file of three bytes, open for reading.
static TapFile* probeFile(void) {
  TAP_Hdd_Create("probe.dat", ATTR_NORMAL);
  TapFile* f = TAP_Hdd_Fopen("probe.dat");
  TAP_Hdd_Fwrite("abc", 3, 1, f);
  TAP_Hdd_Fclose(f);
  return TAP_Hdd_Fopen("probe.dat");
}

static void probeCloseFile(TapFile* f) {
  TAP_Hdd_Fclose(f);
  TAP_Hdd_Delete("probe.dat");
}

// Every service once, as the firmware expects it; 1 when each answered success.
static dword useEveryService(void) {
  dword ok = 1;
  const int rgn = newRegion();
  ok &= rgn != 0xFFFF;
  ok &= TAP_Osd_FillBox(rgn, 0, 0, 40, 20, 0xFF000000) == 1;
  ok &= TAP_Osd_Draw3dBoxFill(rgn, 1, 1, 10, 10, 0xFFFFFFFF, 0xFF808080, 0xFF202020) == 1;
  ok &= TAP_Osd_PutGd(rgn, 3, 3, &probeGd, 0) == 1;
  byte* saved = TAP_Osd_SaveBox(rgn, 0, 0, 4, 4);
  ok &= saved != 0;
  if (saved) {
    TAP_Osd_RestoreBox(rgn, 0, 0, 4, 4, saved);
    ok &= TAP_MemFree(saved) == 1;
  }
  ok &= TAP_Osd_Sync() == 1;
  ok &= TAP_Osd_Delete(rgn) == 1;

  byte* block = (byte*)TAP_MemAlloc(16);
  ok &= block != 0;
  if (block) {
    TAP_MemSet(block, 0x5A, 16);
    TAP_MemCpy(block, "probe", 6);
    ok &= TAP_MemFree(block) == 1;
  }

  ok &= TAP_Hdd_Create("probe.dat", ATTR_NORMAL) == 1;
  ok &= TAP_Hdd_Create("ProbeFolder", ATTR_FOLDER) == 1;
  TapFile* f = TAP_Hdd_Fopen("probe.dat");
  ok &= f != 0;
  if (f) {
    ok &= TAP_Hdd_Fwrite("abc", 3, 1, f) == 1;
    ok &= TAP_Hdd_Flen(f) == 3;
    TAP_Hdd_Fclose(f);
  }
  ok &= TAP_Hdd_Delete("probe.dat") == 1;
  ok &= TAP_Hdd_Exist("ProbeFolder") != 0;
  ok &= TAP_Hdd_Delete("ProbeFolder") == 1;

  FILE* uptime = fopen("/proc/uptime", "r");
  ok &= uptime != 0;
  if (uptime) {
    ok &= fgets(probeLine, sizeof probeLine, uptime) == probeLine;
    setlocale(LIBC_LC_NUMERIC, "C");
    setlocale(LIBC_LC_NUMERIC, "");
    ok &= fclose(uptime) == 0;
  }

  const int fd = open("/dev/pts/0", LIBC_O_RDWR);
  ok &= fd >= 0;
  if (fd >= 0) {
    ok &= write(fd, "probe", 6) == 6;
    ok &= close(fd) == 0;
  }

  void* image = dlopen(0, LIBC_RTLD_LAZY_GLOBAL);
  ok &= image != 0;
  if (image) {
    ok &= dlsym(image, "_tapTask") != 0;
    ok &= dlerror() == 0;
    ok &= dlclose(image) == 0;
  }
  return ok;
}

// Blocks of 16 bytes, each filled whole, then freed: how many the heap handed out.
static dword probeManyBlocks(dword count, dword size) {
  byte** table = (byte**)probeBlock(count * sizeof(byte*));
  if (!table) return 0;
  dword granted = 0;
  for (; granted < count; ++granted) {
    table[granted] = probeBlock(size);
    if (!table[granted]) break;
    TAP_MemSet(table[granted], (byte)granted, size);
  }
  for (dword i = 0; i < granted; ++i) TAP_MemFree(table[i]);
  TAP_MemFree(table);
  return granted;
}

// Blocks of 16 bytes held across calls, as many as the heap's tests ask for: each call into the
// plug-in keeps its time limit, however many the heap holds at once.
enum { PROBE_KEPT_MOST = 1000000 };
static byte** probeKept = 0;
static dword probeKeptCount = 0;

// Takes COUNT more blocks of 16 bytes, each filled whole: how many are held now.
static dword probeKeepBlocks(dword count) {
  if (!probeKept) probeKept = (byte**)probeBlock(PROBE_KEPT_MOST * sizeof(byte*));
  if (!probeKept) return 0;
  for (dword i = 0; i < count && probeKeptCount < PROBE_KEPT_MOST; ++i) {
    byte* block = probeBlock(16);
    if (!block) break;
    TAP_MemSet(block, (byte)probeKeptCount, 16);
    probeKept[probeKeptCount++] = block;
  }
  return probeKeptCount;
}

// Frees up to COUNT of the kept blocks, and the table with the last: how many are left.
static dword probeFreeKeptBlocks(dword count) {
  for (; count > 0 && probeKeptCount > 0; --count) TAP_MemFree(probeKept[--probeKeptCount]);
  if (probeKeptCount == 0 && probeKept) {
    TAP_MemFree(probeKept);
    probeKept = 0;
  }
  return probeKeptCount;
}

// A firmware record the image exports, found as the plug-in finds them.
static byte* probeRecord(const char* name) {
  void* image = dlopen(0, LIBC_RTLD_LAZY_GLOBAL);
  byte* record = (byte*)dlsym(image, name);
  dlclose(image);
  return record;
}

static FwDirRecord* probeDirRecord(void) {
  const FwTaskRecord* tasks = (const FwTaskRecord*)probeRecord("_tapTask");
  return tasks[*(const dword*)probeRecord("_curTapTask")].dir;
}

// Stores of 8 KB from a record's start, one byte at a time, by a function of their own.
__attribute__((noipa)) static void probeFill(byte* at) {
  for (dword i = 0; i < 0x2000; ++i) ((volatile byte*)at)[i] = 0;
}

static volatile dword probeCalls = 0;
// A call through a pointer that holds no code; the count after it keeps it a call, not a jump.
__attribute__((noipa)) static void probeJump(void (*to)(void)) {
  to();
  ++probeCalls;
}

// Recursion without end: the count never reaches zero again, but the compiler cannot know it.
__attribute__((noipa)) static dword probeRecurse(dword depth) {
  volatile byte frame[256];
  frame[0] = (byte)depth;
  if (probeCalls == 0xFFFFFFFF) return 0;
  return probeRecurse(depth + 1) + frame[0];
}

// The system library's allocator, which the plug-in proper never uses.
void* malloc(size_t size);
void* calloc(size_t count, size_t size);
void* realloc(void* p, size_t size);
void free(void* p);

__attribute__((noipa)) static byte* probeMalloc(size_t size) {
  probeLastBlock = malloc(size);
  return (byte*)probeLastBlock;
}
// Frees the compiler cannot see into, for the frees that are wrong on purpose.
__attribute__((noipa)) static void probeFree(void* p) { free(p); }

// A word stored and loaded where it is not aligned, as plain word instructions (the sanitizer
// that would refuse them is the receiver's kernel's business here).
__attribute__((noipa, no_sanitize("alignment"))) static dword probeUnalignedWord(byte* at) {
  *(volatile dword*)at = 0x04030201;
  return *(volatile dword*)at;
}

// Sixteen letters, no zero.
static const char probeSixteen[16] = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h',
                                      'i', 'j', 'k', 'l', 'm', 'n', 'o', 'p'};
static char probeEight[8] = "";

static dword runRow(dword row, dword arg) {
  switch (row) {
    case PROBE_CLEAN: return useEveryService();
    case PROBE_DELETE_TWICE: {
      const int rgn = newRegion();
      TAP_Osd_Delete(rgn);
      return TAP_Osd_Delete(rgn);
    }
    case PROBE_DRAW_DELETED: {
      const int rgn = newRegion();
      TAP_Osd_Delete(rgn);
      return TAP_Osd_FillBox(rgn, 0, 0, 4, 4, 0xFFFFFFFF);
    }
    case PROBE_DRAW_NEVER_CREATED: return TAP_Osd_Draw3dBoxFill(9, 0, 0, 4, 4, 1, 2, 3);
    case PROBE_FILL_WIDTH_WRAPS: {
      const int rgn = newRegion();
      // A field whose bound lies left of its start: its width wraps to a "negative" number.
      const dword x = 20, right = 5;
      const int answer = TAP_Osd_FillBox(rgn, x, 10, right - x, 5, 0xFFFFFFFF);
      TAP_Osd_Delete(rgn);
      return answer;
    }
    case PROBE_SAVE_WIDTH_WRAPS: {
      const int rgn = newRegion();
      const dword x = 8, right = 4;
      const dword answer = TAP_Osd_SaveBox(rgn, x, 0, right - x, 1) != 0;
      TAP_Osd_Delete(rgn);
      return answer;
    }
    case PROBE_RESTORE_NO_PIXELS: {
      const int rgn = newRegion();
      TAP_Osd_RestoreBox(rgn, 0, 0, 2, 2, 0);
      TAP_Osd_Delete(rgn);
      return 0;
    }
    case PROBE_GRAPHIC_SIZE:
    case PROBE_GRAPHIC_HEADER: {
      const int rgn = newRegion();
      const TapGd* gd = row == PROBE_GRAPHIC_SIZE ? &probeGdWrongSize : &probeGdWrongHeader;
      const int answer = TAP_Osd_PutGd(rgn, 0, 0, gd, 0);
      TAP_Osd_Delete(rgn);
      return answer;
    }
    case PROBE_CREATE_ATTRIBUTE: {
      const dword answer = TAP_Hdd_Create("probe.dat", 0x20);
      return answer | (TAP_Hdd_Exist("probe.dat") ? 0x100 : 0);
    }
    case PROBE_DELETE_OPEN_FILE: {
      TAP_Hdd_Create("probe.dat", ATTR_NORMAL);
      TapFile* f = TAP_Hdd_Fopen("probe.dat");
      const int answer = TAP_Hdd_Delete("probe.dat");
      TAP_Hdd_Fclose(f);
      TAP_Hdd_Delete("probe.dat");
      return answer;
    }
    case PROBE_CLOSE_FILE_TWICE: {
      TAP_Hdd_Create("probe.dat", ATTR_NORMAL);
      TapFile* f = TAP_Hdd_Fopen("probe.dat");
      TAP_Hdd_Fclose(f);
      TAP_Hdd_Fclose(f);
      TAP_Hdd_Delete("probe.dat");
      return 0;
    }
    case PROBE_WRITE_CLOSED_FILE: {
      TAP_Hdd_Create("probe.dat", ATTR_NORMAL);
      TapFile* f = TAP_Hdd_Fopen("probe.dat");
      TAP_Hdd_Fclose(f);
      const dword answer = TAP_Hdd_Fwrite("abc", 3, 1, f);
      TAP_Hdd_Delete("probe.dat");
      return answer;
    }
    case PROBE_READ_SIZE_WRAPS: {
      TAP_Hdd_Create("probe.dat", ATTR_NORMAL);
      TapFile* f = TAP_Hdd_Fopen("probe.dat");
      const dword answer = TAP_Hdd_Fread(probeLine, 0x10000, 0x10001, f);
      TAP_Hdd_Fclose(f);
      TAP_Hdd_Delete("probe.dat");
      return answer;
    }
    case PROBE_FREE_NOT_A_BLOCK: return TAP_MemFree(&probeStatic);
    case PROBE_SET_PAST_BLOCK: {
      void* block = TAP_MemAlloc(8);
      TAP_MemSet(block, 0, 9);
      TAP_MemFree(block);
      return 0;
    }
    case PROBE_COPY_WRAPS:
      TAP_MemCpy(probeLine, (const void*)0xFFFFFFF0u, 0x20);
      return 0;
    case PROBE_STREAM_LEFT_OPEN: return fopen("/proc/uptime", "r") != 0;
    case PROBE_STREAM_CLOSED_TWICE: {
      FILE* f = fopen("/proc/uptime", "r");
      fclose(f);
      return (dword)fclose(f);
    }
    case PROBE_CLOSE_NOT_OPEN: return (dword)close(1000);
    case PROBE_WRITE_NOT_OPEN: return (dword)write(1, "probe", 5);
    case PROBE_DLCLOSE_NOT_OPEN: return (dword)dlclose(&probeStatic);
    case PROBE_DLSYM_CLOSED: {
      void* image = dlopen(0, LIBC_RTLD_LAZY_GLOBAL);
      dlclose(image);
      return dlsym(image, "_tapTask") != 0;
    }
    case PROBE_EXIT_HOLDING: {
      newRegion();
      TAP_Hdd_Create("probe.dat", ATTR_NORMAL);
      TAP_Hdd_Fopen("probe.dat");
      open("/dev/pts/0", LIBC_O_RDWR);
      dlopen(0, LIBC_RTLD_LAZY_GLOBAL);
      TAP_Exit();
      return 0;
    }
    case PROBE_EXIT_CLEAN: {
      const dword ok = useEveryService();
      TAP_Exit();
      return ok;
    }
    case PROBE_TERMINAL_LEADING_ZERO: return (dword)open("/dev/pts/00", LIBC_O_RDWR);
    case PROBE_TERMINAL_READ_ONLY: {
      const int fd = open("/dev/pts/0", 0);
      const long answer = write(fd, "probe", 6);
      close(fd);
      return (dword)answer;
    }
    case PROBE_DLOPEN_MODE: {
      void* image = dlopen(0, 0);
      const char* error = dlerror();
      if (image) dlclose(image);
      return image == 0 && error && strcmp(error, "invalid mode for dlopen(): Invalid argument") == 0;
    }
    case PROBE_PUTGD_NOT_OPEN: return TAP_Osd_PutGd(9, 0, 0, &probeGd, 0);
    case PROBE_SAVEBOX_NOT_OPEN: return TAP_Osd_SaveBox(9, 0, 0, 2, 2) != 0;
    case PROBE_RESTOREBOX_NOT_OPEN: {
      const int rgn = newRegion();
      byte* saved = TAP_Osd_SaveBox(rgn, 0, 0, 2, 2);
      TAP_Osd_Delete(rgn);
      TAP_Osd_RestoreBox(rgn, 0, 0, 2, 2, saved);
      return TAP_MemFree(saved);
    }
    case PROBE_RESTORE_PAST_BLOCK: {
      const int rgn = newRegion();
      byte* saved = TAP_Osd_SaveBox(rgn, 0, 0, 2, 2);
      TAP_Osd_RestoreBox(rgn, 0, 0, 4, 4, saved);
      TAP_MemFree(saved);
      TAP_Osd_Delete(rgn);
      return 0;
    }
    case PROBE_STORE_PAST_BLOCK: {
      byte* block = probeBlock(8);
      block[8] = 1;
      return TAP_MemFree(block);
    }
    case PROBE_STORE_BEFORE_BLOCK: {
      byte* block = probeBlock(8);
      block[-1] = 1;
      return TAP_MemFree(block);
    }
    case PROBE_STORE_AFTER_FREE: {
      byte* block = probeBlock(8);
      const dword answer = TAP_MemFree(block);
      ((volatile byte*)probeLastBlock)[3] = 1;
      return answer;
    }
    case PROBE_FREE_TWICE: {
      byte* block = probeBlock(8);
      TAP_MemFree(block);
      return TAP_MemFree(block);
    }
    case PROBE_FREE_STALE: {
      // A stale pointer freed again once a block of its size has been handed out anew: the new
      // block must stay the plug-in's, and its own free succeed.
      byte* stale = probeBlock(8);
      TAP_MemFree(stale);
      byte* fresh = probeBlock(8);
      TAP_MemFree(stale);
      return TAP_MemFree(fresh);
    }
    case PROBE_SET_FREED:
    case PROBE_COPY_FROM_FREED: {
      byte* block = probeBlock(8);
      TAP_MemFree(block);
      if (row == PROBE_SET_FREED)
        TAP_MemSet(block, 0, 8);
      else
        TAP_MemCpy(probeLine, block, 8);
      return 0;
    }
    case PROBE_READ_INTO_FREED: {
      TapFile* f = probeFile();
      byte* block = probeBlock(8);
      TAP_MemFree(block);
      const dword answer = TAP_Hdd_Fread(block, 1, 3, f);
      probeCloseFile(f);
      return answer;
    }
    case PROBE_RESTORE_FREED: {
      const int rgn = newRegion();
      byte* saved = probeSave(rgn, 2, 2);
      TAP_MemFree(saved);
      TAP_Osd_RestoreBox(rgn, 0, 0, 2, 2, saved);
      TAP_Osd_Delete(rgn);
      return 0;
    }
    case PROBE_EXIT_HOLDING_BOX: {
      const int rgn = newRegion();
      const dword answer = probeSave(rgn, 2, 2) != 0;
      TAP_Osd_Delete(rgn);
      TAP_Exit();
      return answer;
    }
    case PROBE_STOP_HOLDING_BLOCK: return probeBlock(24) != 0;
    case PROBE_ALLOC_ZERO: {
      byte* block = probeBlock(0);
      return block != 0 && TAP_MemFree(block) == 1;
    }
    case PROBE_FREE_NULL: return (dword)TAP_MemFree(0);
    case PROBE_BOX_TO_EDGE: {
      // Each box ends on the region's last column or row.
      const int rgn = newRegion();
      dword ok = TAP_Osd_FillBox(rgn, 36, 16, 4, 4, 0xFFFFFFFF) == 1;
      ok &= TAP_Osd_Draw3dBoxFill(rgn, 30, 0, 10, 20, 1, 2, 3) == 1;
      ok &= TAP_Osd_PutGd(rgn, 38, 19, &probeGd, 0) == 1;
      byte* saved = TAP_Osd_SaveBox(rgn, 0, 18, 40, 2);
      ok &= saved != 0;
      TAP_Osd_RestoreBox(rgn, 0, 18, 40, 2, saved);
      ok &= TAP_MemFree(saved) == 1;
      TAP_Osd_Delete(rgn);
      return ok;
    }
    case PROBE_BOX_PARTLY_OUTSIDE: {
      const int rgn = newRegion();
      dword ok = TAP_Osd_FillBox(rgn, 30, 10, 20, 5, 0xFFFFFFFF) == 1;
      ok &= TAP_Osd_Draw3dBoxFill(rgn, 0, 15, 10, 10, 1, 2, 3) == 1;
      ok &= TAP_Osd_PutGd(rgn, 39, 0, &probeGd, 0) == 1;
      TAP_Osd_Delete(rgn);
      return ok;
    }
    case PROBE_CHANGEDIR_NULL: return TAP_Hdd_ChangeDir(0);
    case PROBE_EXIST_NULL: return (dword)TAP_Hdd_Exist(0);
    case PROBE_DELETE_NULL: return (dword)TAP_Hdd_Delete(0);
    case PROBE_CREATE_NULL: return TAP_Hdd_Create(0, ATTR_NORMAL);
    case PROBE_FOPEN_NULL: return TAP_Hdd_Fopen(0) != 0;
    case PROBE_PRINT_NULL:
      TAP_Print("probe %s\n", (const char*)0);
      return 0;
    case PROBE_SPRINT_NULL:
      strcpy(probeLine, "unchanged");
      TAP_SPrint(probeLine, "probe %s", (const char*)0);
      return strlen(probeLine);
    case PROBE_GRAPHIC_RUNS_SHORT: {
      const int rgn = newRegion();
      const int answer = TAP_Osd_PutGd(rgn, 0, 0, &probeGdShort, 0);
      TAP_Osd_Delete(rgn);
      return answer;
    }
    case PROBE_FOPEN_NULL_PATH: return fopen(0, "r") != 0;
    case PROBE_OPEN_NULL_PATH: return (dword)open(0, LIBC_O_RDWR);
    case PROBE_DLSYM_NULL_NAME: {
      void* image = dlopen(0, LIBC_RTLD_LAZY_GLOBAL);
      const dword answer = dlsym(image, 0) != 0;
      dlclose(image);
      return answer;
    }
    case PROBE_ALLOC_WRAPS:
    case PROBE_ALLOC_ALL_ONES: {
      // The size plus the allocator's own bytes wraps in 32 bits; a block would be used at once.
      byte* block = probeBlock(row == PROBE_ALLOC_WRAPS ? 0xFFFFFFF0u : 0xFFFFFFFFu);
      if (block) TAP_MemSet(block, 0, 64);
      return block != 0;
    }
    case PROBE_SPRINT_PAST_BLOCK: {
      byte* block = probeBlock(16);
      TAP_SPrint(block, "%s", probeLongText);
      const dword first = block[0];
      TAP_MemFree(block);
      return first;
    }
    case PROBE_SPRINT_OVER_ITS_TEXT: {
      byte* block = probeBlock(16);
      strcpy((char*)block + 8, "abcdef");
      TAP_SPrint(block + 6, "%s%s", "xy", block + 8);
      const dword kept = block[8];
      TAP_MemFree(block);
      return kept;
    }
    case PROBE_FREE_TWICE_AFTER_ANOTHER: {
      // Two blocks that fill the quarantine between them: the first leaves it at the second's free.
      byte* a = probeBlock(0x90000);
      byte* b = probeBlock(0x90000);
      TAP_MemFree(a);
      TAP_MemFree(b);
      return TAP_MemFree(a);
    }
    case PROBE_STORE_AFTER_FREE_EVICTED: {
      byte* block = probeBlock(8);
      TAP_MemFree(block);
      ((volatile byte*)probeLastBlock)[3] = 1;
      probeFlushQuarantine();
      return 1;
    }
    case PROBE_SET_INTO_FREED:
    case PROBE_COPY_INTO_FREED: {
      // Ranges that start before the freed block and run into it.
      byte* block = probeBlock(8);
      TAP_MemFree(block);
      if (row == PROBE_SET_INTO_FREED)
        TAP_MemSet(block - 8, 0, 12);
      else
        TAP_MemCpy(probeLine, block - 4, 8);
      return 0;
    }
    case PROBE_READ_INTO_FREED_FROM_BEFORE: {
      TapFile* f = probeFile();
      byte* block = probeBlock(8);
      TAP_MemFree(block);
      const dword answer = TAP_Hdd_Fread(block - 2, 1, 3, f);
      probeCloseFile(f);
      return answer;
    }
    case PROBE_STORE_FAR_PAST_BLOCK: probeStore(probeBlock(64) + 64 + 4096); return 1;
    case PROBE_STORE_FAR_BEFORE_BLOCK: probeStore(probeBlock(64) - 4096); return 1;
    case PROBE_STORE_INTO_UNMAPPED_FREED: {
      byte* block = probeBlock(8);
      TAP_MemFree(block);
      probeFlushQuarantine();
      probeStore(block);
      return 1;
    }
    case PROBE_RECINFO_PAST_BLOCK: {
      byte* block = probeBlock(16);
      const dword answer = TAP_Hdd_GetRecInfo(0, block);
      TAP_MemFree(block);
      return answer;
    }
    case PROBE_SAVE_BYTES_WRAP: {
      // 65536 x 65536 pixels of 4 bytes: 2^34 bytes, 0 in 32 bits.
      const int rgn = newRegion();
      const dword answer = TAP_Osd_SaveBox(rgn, 0, 0, 0x10000, 0x10000) != 0;
      TAP_Osd_Delete(rgn);
      return answer;
    }
    case PROBE_COPY_4GIB: {
      byte* to = probeBlock(8);
      byte* from = probeBlock(8);
      TAP_MemCpy(to, from, 0xFFFFFFFFu);
      TAP_MemFree(to);
      TAP_MemFree(from);
      return 0;
    }
    case PROBE_CREATE_HUGE: return (dword)TAP_Osd_Create(0, 0, 0xFFFFFFFFu, 0xFFFFFFFFu, 0, 2);
    case PROBE_WRITE_PAST_BLOCK: {
      byte* block = probeBlock(8);
      const int fd = open("/dev/pts/0", LIBC_O_RDWR);
      const long answer = write(fd, block, 16);
      close(fd);
      TAP_MemFree(block);
      return (dword)answer;
    }
    case PROBE_FGETS_PAST_BLOCK: {
      byte* block = probeBlock(8);
      FILE* f = fopen("/proc/uptime", "r");
      const dword answer = fgets((char*)block, 64, f) != 0;
      fclose(f);
      TAP_MemFree(block);
      return answer;
    }
    case PROBE_FOPEN_FREED_PATH: {
      byte* block = probeBlock(16);
      strcpy((char*)block, "/proc/uptime");
      TAP_MemFree(block);
      return fopen((const char*)block, "r") != 0;
    }
    case PROBE_NAME_UNENDED: {
      // Eight letters and no zero before the block's end.
      byte* block = probeBlock(8);
      TAP_MemSet(block, 'a', 8);
      const dword answer = (dword)TAP_Hdd_Exist((const char*)block);
      TAP_MemFree(block);
      return answer;
    }
    case PROBE_SET_WILD:
      // An address in no block and nowhere the plug-in owns: the service itself meets the fault.
      TAP_MemSet((void*)0x10, 0, 4);
      return 0;
    case PROBE_MANY_BLOCKS: return probeManyBlocks(arg, 16);
    case PROBE_KEEP_BLOCKS: return probeKeepBlocks(arg);
    case PROBE_FREE_KEPT_BLOCKS: return probeFreeKeptBlocks(arg);
    case PROBE_HEAP_FULL: return probeManyBlocks(65, 0x100000);
    case PROBE_STORE_PAST_SHARED_BLOCK: {
      // Past the blocks that have mappings of their own, the last shares one.
      byte** table = (byte**)probeBlock(arg * sizeof(byte*));
      for (dword i = 0; i < arg; ++i) table[i] = probeBlock(16);
      table[arg - 1][16] = 1;
      for (dword i = 0; i < arg; ++i) TAP_MemFree(table[i]);
      TAP_MemFree(table);
      return 1;
    }
    case PROBE_STORE_FAR_PAST_OSDINFO: probeFill(probeRecord("_osdInfo")); return 1;
    case PROBE_STORE_FAR_PAST_TAPTASK: probeFill(probeRecord("_tapTask")); return 1;
    case PROBE_STORE_PAST_DIR_RECORD: ((volatile byte*)probeDirRecord())[sizeof(FwDirRecord)] = 1; return 1;
    case PROBE_STORE_PAST_DIR_PATH: {
      const char* path = probeDirRecord()->path;
      ((volatile char*)path)[strlen(path) + 1] = 1;
      return 1;
    }
    case PROBE_READ_INTO_LOW_ADDRESS:
    case PROBE_WRITE_FROM_TOP_PAGE:
    case PROBE_READ_INTO_READ_ONLY: {
      TapFile* f = probeFile();
      const dword answer = row == PROBE_READ_INTO_LOW_ADDRESS ? TAP_Hdd_Fread((void*)0x10, 1, 3, f)
                           : row == PROBE_WRITE_FROM_TOP_PAGE ? TAP_Hdd_Fwrite((const void*)0xFFFFF000u, 1, 3, f)
                                                              : TAP_Hdd_Fread((void*)probeSixteen, 1, 3, f);
      probeCloseFile(f);
      return answer;
    }
    case PROBE_CHANGEDIR_FREED:
    case PROBE_SETLOCALE_FREED: {
      byte* name = probeBlock(16);
      TAP_MemCpy(name, "ProgramFiles", 13);
      TAP_MemFree(name);
      if (row == PROBE_SETLOCALE_FREED) return setlocale(LIBC_LC_NUMERIC, (const char*)name) != 0;
      return TAP_Hdd_ChangeDir((const char*)name);
    }
    case PROBE_CHANGEDIR_UNENDED: {
      byte* name = probeBlock(16);
      TAP_MemCpy(name, probeSixteen, 16);
      const dword answer = TAP_Hdd_ChangeDir((const char*)name);
      TAP_MemFree(name);
      return answer;
    }
    case PROBE_DLOPEN_WILD: return dlopen((const char*)0x10, LIBC_RTLD_LAZY_GLOBAL) != 0;
    case PROBE_STORE_READ_ONLY: probeStore((byte*)probeSixteen); return 1;
    case PROBE_STORE_INTO_CODE: probeStore((byte*)(void*)probeStore); return 1;
    case PROBE_JUMP_LOW: probeJump((void (*)(void))0x10); return 1;
    case PROBE_RECURSE: return probeRecurse(0);
    case PROBE_UNALIGNED_WORD: {
      byte* block = probeBlock(8);
      const dword answer = probeUnalignedWord(block + 1) == 0x04030201 && block[1] == 1 && block[4] == 4;
      TAP_MemFree(block);
      return answer;
    }
    case PROBE_PUTGD_UNALIGNED: {
      byte* block = probeBlock(sizeof(TapGd) + 1);
      TAP_MemCpy(block + 1, &probeGd, sizeof(TapGd));
      const int rgn = newRegion();
      const dword answer = TAP_Osd_PutGd(rgn, 0, 0, (const TapGd*)(block + 1), 0);
      TAP_Osd_Delete(rgn);
      TAP_MemFree(block);
      return answer;
    }
    case PROBE_SPRINT_EXACT_OBJECT:
      TAP_SPrint(probeEight, "%s", "eight ch");
      return (byte)probeEight[0];
    case PROBE_SPRINT_AT_ITS_ZERO: {
      byte* block = probeBlock(16);
      TAP_MemCpy(block, "abc", 4);
      TAP_SPrint(block + 3, "%s", block);
      const dword answer = block[3];
      TAP_MemFree(block);
      return answer;
    }
    case PROBE_SPRINT_PRECISION_OF_BLOCK: {
      byte* block = probeBlock(16);
      TAP_MemCpy(block, probeSixteen, 16);
      TAP_SPrint(probeLine, "%.16s", block);
      TAP_MemFree(block);
      return strlen(probeLine);
    }
    case PROBE_COUNT_INTO_FREED:
    case PROBE_COUNT_PAST_BLOCK: {
      byte* block = probeBlock(8);
      if (row == PROBE_COUNT_INTO_FREED) TAP_MemFree(block);
      probeLine[0] = 'x';
      TAP_SPrint(probeLine, "ab%n", row == PROBE_COUNT_INTO_FREED ? block : block + 6);
      if (row == PROBE_COUNT_PAST_BLOCK) TAP_MemFree(block);
      return (byte)probeLine[0];
    }
    case PROBE_NEGATIVE_PRECISION_FREED: {
      byte* text = probeBlock(8);
      TAP_MemCpy(text, "freed", 6);
      TAP_MemFree(text);
      TAP_SPrint(probeLine, "%.*s", -1, text);
      return (byte)probeLine[0];
    }
    case PROBE_COPY_OVERLAPS: {
      byte* block = probeBlock(16);
      TAP_MemCpy(block, probeSixteen, 16);
      TAP_MemCpy(block + 4, block, 8);
      TAP_MemCpy(block, block + 4, 8);
      const dword answer = memcmp(block, probeSixteen, 16) == 0;
      TAP_MemFree(block);
      return answer;
    }
    case PROBE_MALLOC_STORE_FAR_PAST: probeFill(probeMalloc(16)); return 1;
    case PROBE_MALLOC_FREE_TWICE: {
      byte* block = probeMalloc(8);
      probeFree(block);
      probeFree(block);
      return 1;
    }
    case PROBE_MALLOC_FAMILY: {
      byte* zeros = (byte*)calloc(4, 4);
      dword ok = zeros != 0 && memcmp(zeros, "\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0", 16) == 0;
      memcpy(zeros, probeSixteen, 16);
      byte* grown = (byte*)realloc(zeros, 32);
      ok &= grown != 0 && memcmp(grown, probeSixteen, 16) == 0;
      free(grown);
      return ok;
    }
    case PROBE_FREE_NOT_MALLOCED: probeFree(&probeStatic); return 1;
    case PROBE_MALLOC_KEPT: return (dword)(uintptr_t)probeMalloc(24);
    case PROBE_STRLEN_FREED: {
      byte* text = probeBlock(8);
      TAP_MemCpy(text, "freed", 6);
      TAP_MemFree(text);
      // Counted after the call, which so stays a call from here, not a jump.
      const dword length = strlen((const char*)text);
      ++probeCalls;
      return length;
    }
    case PROBE_STRCPY_PAST_BLOCK: {
      byte* block = probeBlock(8);
      // Called, not made into stores by the compiler.
      char* (*volatile copy)(char*, const char*) = strcpy;
      copy((char*)block, "eight ch");
      const dword answer = block[0];
      TAP_MemFree(block);
      return answer;
    }
    case PROBE_STRTOUL_UNENDED: {
      byte* digits = probeBlock(8);
      TAP_MemSet(digits, '7', 8);
      const dword answer = strtoul((const char*)digits, 0, 10);
      TAP_MemFree(digits);
      return answer;
    }
    case PROBE_SSCANF_WILD: {
      int n = 0;
      const dword answer = (dword)sscanf((const char*)0x10, "%d", &n);
      ++probeCalls;
      return answer;
    }
    default: return 0xDEAD;
  }
}

int TAP_Main(void) { return 1; }

dword TAP_EventHandler(dword event, dword param1, dword param2) {
  if ((event & 0xFFFF) == PROBE_EVENT) return runRow(param1, param2);
  if ((event & 0xFFFF) == EVT_STOP) TAP_Exit();
  return param1;
}

int __TAP_Init_(TapEntryRecord* entry) {
  entry->main = TAP_Main;
  entry->eventHandler = TAP_EventHandler;
  return 0;
}
}
