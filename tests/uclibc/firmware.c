/* A firmware stand-in on the receivers' kind of C library: it loads the platform library
 * /tapapi/TMS/libtap.so, fills each of its service variables, loads a plug-in with the C library's
 * own loader and plays a scenario to it, writing the same trace as the project's emulator.
 *
 *   firmware --disk DIR --tap FILE SCENARIO
 *
 * The disk is a host folder (the receiver's "/"); the clock is the stand-in's own, 100 ticks a
 * second, and the receiver's /proc/uptime follows it. Run under qemu-mipsel with -L ROOT, where
 * ROOT holds the C library and the platform library at their receiver paths, and an uptime file
 * at proc/uptime. Exit status: 0 when the scenario ran to its end, 2 for a bad scenario, 1 when a
 * plug-in was refused or crashed. */
#include <dlfcn.h>
#include <elf.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "firmware.h"

#define PLATFORM_LIBRARY "/tapapi/TMS/libtap.so"

enum { TASKS = 8, PLUGIN_TASK = 3, REGIONS = 16, FILES = 32, RECORDING_SLOTS = 4 };
enum { SCREEN_WIDTH = 720, SCREEN_HEIGHT = 576 };
enum { PATH_SIZE = 1024, LINE_SIZE = 4096 };
enum { CHANGE_DIR_OK = 0, CHANGE_DIR_FAILED = 1 };

/* The firmware's records, found by the plug-in by name. */
FwRegionInfo _osdInfo[REGIONS];
FwTaskRecord _tapTask[TASKS];
dword _curTapTask = PLUGIN_TASK;
dword PutDevEvt(dword event, dword param);

/* ---- the clock ---- */

static dword tick_now;
static unsigned long long uptime_centis = 30000;
static long long local_centis; /* since MJD 0, 00:00 */
static dword idle_interval = 10;

static long long days_from_civil(long long y, int m, int d) {
  y -= m <= 2;
  const long long era = (y >= 0 ? y : y - 399) / 400;
  const long long yoe = y - era * 400;
  const long long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}
enum { MJD_OF_1970 = 40587 };
static long long mjd_from_civil(int y, int m, int d) { return days_from_civil(y, m, d) + MJD_OF_1970; }

static void civil_from_mjd(long long mjd, int* year, int* month, int* day, int* weekday) {
  const long long z = mjd - MJD_OF_1970 + 719468;
  const long long era = (z >= 0 ? z : z - 146096) / 146097;
  const long long doe = z - era * 146097;
  const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const long long mp = (5 * doy + 2) / 153;
  *day = (int)(doy - (153 * mp + 2) / 5 + 1);
  *month = (int)(mp < 10 ? mp + 3 : mp - 9);
  *year = (int)(yoe + era * 400 + (*month <= 2));
  /* MJD 0 was a Wednesday. */
  *weekday = (int)(((mjd % 7) + 7 + 2) % 7);
}

/* The receiver's /proc/uptime, which the plug-in reads through the C library, says what the clock
 * says; under qemu's -L the path is the root's own file. */
static void write_uptime(void) {
  FILE* f = fopen("/proc/uptime", "w");
  if (!f) return;
  const unsigned long long c = uptime_centis;
  fprintf(f, "%llu.%02llu %llu.%02llu\n", c / 100, c % 100, c * 3 / 400, c * 3 / 4 % 100);
  fclose(f);
}

static void advance(dword ticks) {
  tick_now += ticks;
  uptime_centis += ticks;
  local_centis += ticks;
  write_uptime();
}

/* ---- the trace ---- */

static void trace(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  printf("%u ", tick_now);
  vprintf(fmt, ap);
  putchar('\n');
  fflush(stdout);
  va_end(ap);
}

/* A text in double quotes with C escapes. */
static void quote(char* out, size_t size, const char* text) {
  size_t n = 0;
  out[n++] = '"';
  for (const unsigned char* p = (const unsigned char*)text; *p && n + 6 < size; ++p) {
    if (*p == '"' || *p == '\\') n += (size_t)snprintf(out + n, size - n, "\\%c", *p);
    else if (*p == '\n') n += (size_t)snprintf(out + n, size - n, "\\n");
    else if (*p == '\r') n += (size_t)snprintf(out + n, size - n, "\\r");
    else if (*p < 0x20 || *p >= 0x7F) n += (size_t)snprintf(out + n, size - n, "\\x%02X", *p);
    else out[n++] = (char)*p;
  }
  out[n++] = '"';
  out[n] = 0;
}

/* ---- the receiver's state ---- */

static int language, service_type, service_number;
static dword system_id;
static int exit_requested, powered_off;
static TapEntryRecord entry;
static TAP_EventHandlerFn seen_handler;
static const char* disk_root;
static char cwd[PATH_SIZE] = "/ProgramFiles";
static char dir_text[PATH_SIZE + 8];
static FwDirRecord dir_record;

static void refresh_dir_record(void) {
  /* The firmware's path text starts with the disk's mount point. */
  snprintf(dir_text, sizeof dir_text, "/mnt/hd%s", cwd);
  dir_record.path = dir_text;
  _tapTask[PLUGIN_TASK].dir = &dir_record;
}

/* ---- memory: a header before each block keeps its size ---- */

static unsigned long held_blocks, held_bytes;
typedef struct BlockHeader {
  dword size;
  dword counted;
} BlockHeader;

static void* allocate(dword size, int counted) {
  BlockHeader* h = malloc(sizeof *h + size);
  if (!h) return 0;
  h->size = size;
  h->counted = (dword)counted;
  if (counted) {
    ++held_blocks;
    held_bytes += size;
  }
  return h + 1;
}

static void* mem_alloc(dword size) { return allocate(size, 1); }

static int mem_free(const void* block) {
  if (!block) return 0;
  BlockHeader* h = (BlockHeader*)block - 1;
  if (h->counted) {
    --held_blocks;
    held_bytes -= h->size;
  }
  free(h);
  return 1;
}

static void mem_set(void* s, byte c, dword n) { memset(s, c, n); }
static void mem_cpy(void* d, const void* s, dword n) { memcpy(d, s, n); }

/* ---- clock, system and text services ---- */

static dword get_tick(void) { return tick_now; }

static int get_time(word* mjd, byte* hour, byte* min, byte* sec) {
  const long long seconds = local_centis / 100;
  if (mjd) *mjd = (word)(seconds / 86400);
  if (hour) *hour = (byte)(seconds % 86400 / 3600);
  if (min) *min = (byte)(seconds % 3600 / 60);
  if (sec) *sec = (byte)(seconds % 60);
  return 1;
}

static void extract_mjd(word mjd, word* year, byte* month, byte* day, byte* weekday) {
  int y, m, d, w;
  civil_from_mjd(mjd, &y, &m, &d, &w);
  if (year) *year = (word)y;
  if (month) *month = (byte)m;
  if (day) *day = (byte)d;
  if (weekday) *weekday = (byte)w;
}

static int make_mjd(word year, byte month, byte day) {
  if (month < 1 || month > 12 || day < 1 || day > 31) return 0;
  return (int)mjd_from_civil(year, month, day);
}

static int channel_get_current(int* type, int* number) {
  if (type) *type = service_type;
  if (number) *number = service_number;
  return 1;
}

static int get_system_var(int id) { return id == SYSVAR_LANGUAGE ? language : 0; }
static dword get_system_id(void) { return system_id; }
static dword get_version(void) { return 0x00012300; }

static void exit_plugin(void) {
  exit_requested = 1;
  trace("exit");
}

static void sleep_ticks(dword ticks) { advance(ticks); }

static void print(const void* fmt, ...) {
  char text[LINE_SIZE], quoted[4 * LINE_SIZE];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(text, sizeof text, (const char*)fmt, ap);
  va_end(ap);
  quote(quoted, sizeof quoted, text);
  trace("print %s", quoted);
}

/* As the receiver's: the plug-in bounds what it formats. */
static void sprint(void* s, const void* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  vsprintf((char*)s, (const char*)fmt, ap);
  va_end(ap);
}

/* ---- the disk: a host folder, paths absolute or relative to the current folder ---- */

/* The absolute receiver path of name, "." and ".." taken out; 0 when it does not fit. */
static int receiver_path(const char* name, char* out) {
  char joined[2 * PATH_SIZE];
  if (!name) return 0;
  if (snprintf(joined, sizeof joined, "%s%s%s", name[0] == '/' ? "" : cwd, name[0] == '/' ? "" : "/",
               name) >= (int)sizeof joined)
    return 0;
  size_t n = 0;
  out[0] = 0;
  for (char* part = strtok(joined, "/"); part; part = strtok(0, "/")) {
    if (strcmp(part, ".") == 0) continue;
    if (strcmp(part, "..") == 0) {
      while (n > 0 && out[--n] != '/') {
      }
      out[n] = 0;
      continue;
    }
    const size_t len = strlen(part);
    if (n + 1 + len >= PATH_SIZE) return 0;
    out[n++] = '/';
    memcpy(out + n, part, len + 1);
    n += len;
  }
  if (n == 0) strcpy(out, "/");
  return 1;
}

static int host_path(const char* name, char* out) {
  char path[PATH_SIZE];
  if (!receiver_path(name, path)) return 0;
  return snprintf(out, 2 * PATH_SIZE, "%s%s", disk_root, path) < 2 * PATH_SIZE;
}

static int files[FILES];

static TapFile* handle_of(int slot) { return (TapFile*)(size_t)(slot + 1); }
static int fd_of(TapFile* file) {
  const size_t slot = (size_t)file - 1;
  return slot < FILES ? files[slot] : -1;
}

static dword hdd_change_dir(const char* dir) {
  char host[2 * PATH_SIZE], path[PATH_SIZE];
  struct stat st;
  if (!host_path(dir, host) || stat(host, &st) != 0 || !S_ISDIR(st.st_mode)) return CHANGE_DIR_FAILED;
  receiver_path(dir, path);
  strcpy(cwd, path);
  refresh_dir_record();
  return CHANGE_DIR_OK;
}

static int hdd_exist(const char* name) {
  char host[2 * PATH_SIZE];
  struct stat st;
  return host_path(name, host) && lstat(host, &st) == 0;
}

static int hdd_delete(const char* name) {
  char host[2 * PATH_SIZE];
  if (!host_path(name, host)) return 0;
  return unlink(host) == 0 || rmdir(host) == 0;
}

static dword hdd_create(const char* name, byte attr) {
  char host[2 * PATH_SIZE];
  if (!host_path(name, host)) return 0;
  if (attr == ATTR_FOLDER) return mkdir(host, 0777) == 0;
  if (attr != ATTR_NORMAL) return 0;
  const int fd = open(host, O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (fd < 0) return 0;
  close(fd);
  return 1;
}

static TapFile* hdd_fopen(const char* name) {
  char host[2 * PATH_SIZE];
  struct stat st;
  if (!host_path(name, host) || stat(host, &st) != 0 || !S_ISREG(st.st_mode)) return 0;
  for (int i = 0; i < FILES; ++i) {
    if (files[i] >= 0) continue;
    files[i] = open(host, O_RDWR);
    return files[i] < 0 ? 0 : handle_of(i);
  }
  return 0;
}

static dword hdd_flen(TapFile* file) {
  struct stat st;
  return fstat(fd_of(file), &st) == 0 ? (dword)st.st_size : 0;
}

/* Whole blocks, as the firmware counts them. */
static dword transfer(int fd, char* buffer, dword size, dword count, int writing) {
  dword blocks = 0;
  for (; blocks < count; ++blocks)
    for (dword done = 0; done < size;) {
      char* at = buffer + (size_t)blocks * size + done;
      const ssize_t n = writing ? write(fd, at, size - done) : read(fd, at, size - done);
      if (n <= 0) return blocks;
      done += (dword)n;
    }
  return blocks;
}

static dword hdd_fread(void* buf, dword size, dword count, TapFile* file) {
  const int fd = fd_of(file);
  return fd < 0 ? 0 : transfer(fd, buf, size, count, 0);
}

static dword hdd_fwrite(const void* buf, dword size, dword count, TapFile* file) {
  const int fd = fd_of(file);
  return fd < 0 ? 0 : transfer(fd, (char*)buf, size, count, 1);
}

static void hdd_fclose(TapFile* file) {
  const int fd = fd_of(file);
  if (fd < 0) return;
  close(fd);
  files[(size_t)file - 1] = -1;
}

/* No recording runs in any slot. */
static int hdd_get_rec_info(byte slot, void* record) {
  if (slot >= RECORDING_SLOTS || !record) return 0;
  memset(record, 0, REC_INFO_SIZE);
  return 1;
}

/* ---- the screen: regions of pixels, and a count of what was drawn into each ---- */

typedef struct Region {
  int open;
  dword x, y, w, h;
  dword* pixels;
  unsigned drawn;
} Region;
static Region regions[REGIONS];

static Region* region_of(word rgn) { return rgn < REGIONS && regions[rgn].open ? &regions[rgn] : 0; }

static void fill(Region* r, dword x, dword y, dword w, dword h, dword colour) {
  for (dword row = y; row < y + h && row < r->h; ++row)
    for (dword col = x; col < x + w && col < r->w; ++col) r->pixels[row * r->w + col] = colour;
}

static int osd_create(dword x, dword y, dword w, dword h, byte lut, int flag) {
  (void)lut;
  (void)flag;
  if (w == 0 || h == 0 || w > SCREEN_WIDTH || h > SCREEN_HEIGHT) return 0xFFFF;
  for (word i = 1; i < REGIONS; ++i) {
    if (regions[i].open) continue;
    regions[i] = (Region){1, x, y, w, h, calloc((size_t)w * h, sizeof(dword)), 0};
    if (!regions[i].pixels) return 0xFFFF;
    _osdInfo[i].width = (word)w;
    trace("osd-create %u %u %u %u %u", x, y, w, h, i);
    return i;
  }
  return 0xFFFF;
}

static int osd_delete(word rgn) {
  Region* r = region_of(rgn);
  if (!r) return 0;
  free(r->pixels);
  memset(r, 0, sizeof *r);
  memset(&_osdInfo[rgn], 0, sizeof _osdInfo[rgn]);
  trace("osd-delete %u", rgn);
  return 1;
}

/* What was drawn since the last sync, region by region, then the sync. */
static int osd_sync(void) {
  for (word i = 1; i < REGIONS; ++i)
    if (regions[i].open && regions[i].drawn) {
      trace("drawn %u %u", i, regions[i].drawn);
      regions[i].drawn = 0;
    }
  trace("osd-sync");
  return 1;
}

static int osd_draw_3d_box_fill(word rgn, dword x, dword y, dword w, dword h, dword c1, dword c2,
                                dword colour) {
  Region* r = region_of(rgn);
  if (!r) return 0;
  fill(r, x, y, w, h, colour);
  fill(r, x, y, w, 1, c1);
  fill(r, x, y, 1, h, c1);
  fill(r, x, y + h - 1, w, 1, c2);
  fill(r, x + w - 1, y, 1, h, c2);
  ++r->drawn;
  return 1;
}

static int osd_fill_box(word rgn, dword x, dword y, dword w, dword h, dword colour) {
  Region* r = region_of(rgn);
  if (!r) return 0;
  fill(r, x, y, w, h, colour);
  ++r->drawn;
  return 1;
}

/* Runs of a count and an ARGB 1555 pixel; a transparent one leaves the region as it is. */
static int osd_put_gd(word rgn, int x, int y, const TapGd* gd, int sprite) {
  (void)sprite;
  Region* r = region_of(rgn);
  if (!r || !gd || !gd->data) return 0;
  const dword pixels = (dword)gd->width * gd->height;
  const byte* run = gd->data;
  for (dword at = 0; at < pixels; run += 3) {
    const word p = (word)(run[1] | run[2] << 8);
    const dword argb = 0xFF000000u | (dword)((p >> 10 & 31) * 255 / 31) << 16 |
                       (dword)((p >> 5 & 31) * 255 / 31) << 8 | (dword)((p & 31) * 255 / 31);
    for (dword i = 0; i < run[0] && at < pixels; ++i, ++at)
      if (p & 0x8000) fill(r, (dword)x + at % gd->width, (dword)y + at / gd->width, 1, 1, argb);
    if (run[0] == 0) return 0;
  }
  ++r->drawn;
  return 1;
}

static byte* osd_save_box(word rgn, dword x, dword y, dword w, dword h) {
  Region* r = region_of(rgn);
  if (!r || x + w > r->w || y + h > r->h || w == 0 || h == 0) return 0;
  dword* box = allocate(w * h * 4, 0);
  if (!box) return 0;
  for (dword row = 0; row < h; ++row) memcpy(box + row * w, r->pixels + (y + row) * r->w + x, w * 4);
  return (byte*)box;
}

static void osd_restore_box(word rgn, dword x, dword y, dword w, dword h, const void* data) {
  Region* r = region_of(rgn);
  if (!r || !data || x + w > r->w || y + h > r->h) return;
  for (dword row = 0; row < h; ++row)
    memcpy(r->pixels + (y + row) * r->w + x, (const dword*)data + row * w, w * 4);
  ++r->drawn;
}

static int exit_normal(void) {
  trace("exit-normal");
  return 1;
}

static int enter_normal(void) {
  trace("enter-normal");
  return 1;
}

/* ---- the device events ---- */

dword PutDevEvt(dword event, dword param) {
  trace("dev-event 0x%X 0x%X", event, param);
  if ((event & 0xFFFF) == DEVEVT_POWER_OFF && !powered_off) {
    powered_off = 1;
    trace("power-off");
  }
  return 1;
}

/* ---- the platform library ---- */

#define SERVICE(name, function) {#name, (void*)function}
static const struct {
  const char* name;
  void* function;
} services[] = {
    SERVICE(TAP_GetTick, get_tick),
    SERVICE(TAP_GetTime, get_time),
    SERVICE(TAP_ExtractMjd, extract_mjd),
    SERVICE(TAP_MakeMjd, make_mjd),
    SERVICE(TAP_Channel_GetCurrent, channel_get_current),
    SERVICE(TAP_GetSystemVar, get_system_var),
    SERVICE(TAP_GetSystemId, get_system_id),
    SERVICE(TAP_GetVersion, get_version),
    SERVICE(TAP_Exit, exit_plugin),
    SERVICE(TAP_Sleep, sleep_ticks),
    SERVICE(TAP_Print, print),
    SERVICE(TAP_SPrint, sprint),
    SERVICE(TAP_MemAlloc, mem_alloc),
    SERVICE(TAP_MemFree, mem_free),
    SERVICE(TAP_MemSet, mem_set),
    SERVICE(TAP_MemCpy, mem_cpy),
    SERVICE(TAP_Hdd_ChangeDir, hdd_change_dir),
    SERVICE(TAP_Hdd_Exist, hdd_exist),
    SERVICE(TAP_Hdd_Delete, hdd_delete),
    SERVICE(TAP_Hdd_Create, hdd_create),
    SERVICE(TAP_Hdd_Fopen, hdd_fopen),
    SERVICE(TAP_Hdd_Flen, hdd_flen),
    SERVICE(TAP_Hdd_Fread, hdd_fread),
    SERVICE(TAP_Hdd_Fwrite, hdd_fwrite),
    SERVICE(TAP_Hdd_Fclose, hdd_fclose),
    SERVICE(TAP_Hdd_GetRecInfo, hdd_get_rec_info),
    SERVICE(TAP_Osd_Create, osd_create),
    SERVICE(TAP_Osd_Delete, osd_delete),
    SERVICE(TAP_Osd_Sync, osd_sync),
    SERVICE(TAP_Osd_Draw3dBoxFill, osd_draw_3d_box_fill),
    SERVICE(TAP_Osd_FillBox, osd_fill_box),
    SERVICE(TAP_Osd_PutGd, osd_put_gd),
    SERVICE(TAP_Osd_SaveBox, osd_save_box),
    SERVICE(TAP_Osd_RestoreBox, osd_restore_box),
    SERVICE(TAP_ExitNormal, exit_normal),
    SERVICE(TAP_EnterNormal, enter_normal),
};
enum { SERVICES = sizeof services / sizeof services[0] };

static void* platform_library;

/* The platform library is loaded for the firmware alone, not into the global scope, and each of
 * its variables is given its service. */
static int load_platform_library(void) {
  platform_library = dlopen(PLATFORM_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  if (!platform_library) {
    fprintf(stderr, "cannot load %s: %s\n", PLATFORM_LIBRARY, dlerror());
    return 0;
  }
  for (int i = 0; i < SERVICES; ++i) {
    dlerror();
    void** variable = dlsym(platform_library, services[i].name);
    if (dlerror() != 0 || !variable) {
      fprintf(stderr, "%s defines no %s\n", PLATFORM_LIBRARY, services[i].name);
      return 0;
    }
    *variable = services[i].function;
  }
  return 1;
}

static int is_service(const char* name) {
  for (int i = 0; i < SERVICES; ++i)
    if (strcmp(services[i].name, name) == 0) return 1;
  return 0;
}

/* ---- the plug-in's imports, read from its file before it is loaded ---- */

typedef struct Image {
  const byte* bytes;
  size_t size;
} Image;

static const void* image_at(const Image* image, size_t offset, size_t count, size_t size) {
  if (offset > image->size || count > (image->size - offset) / (size ? size : 1)) return 0;
  return image->bytes + offset;
}

static const char* image_text(const Image* image, const Elf32_Shdr* strings, size_t at) {
  if (at >= strings->sh_size) return 0;
  const char* text = image_at(image, strings->sh_offset + at, strings->sh_size - at, 1);
  return text && memchr(text, 0, strings->sh_size - at) ? text : 0;
}

/* Whether the dynamic section names the platform library. */
static int names_platform_library(const Image* image, const Elf32_Shdr* s, const Elf32_Shdr* strings) {
  const size_t count = s->sh_size / sizeof(Elf32_Dyn);
  const Elf32_Dyn* d = image_at(image, s->sh_offset, count, sizeof *d);
  for (size_t k = 0; d && k < count && d[k].d_tag != DT_NULL; ++k) {
    const char* needed = d[k].d_tag == DT_NEEDED ? image_text(image, strings, d[k].d_un.d_val) : 0;
    if (needed && strcmp(needed, PLATFORM_LIBRARY) == 0) return 1;
  }
  return 0;
}

/* A TAP_ name that the symbol table leaves undefined, or defines: one this firmware does not serve
 * when there is one, else the first. */
static const char* service_symbol(const Image* image, const Elf32_Shdr* s, const Elf32_Shdr* strings,
                                  int defined) {
  const size_t count = s->sh_size / sizeof(Elf32_Sym);
  const Elf32_Sym* sym = image_at(image, s->sh_offset, count, sizeof *sym);
  const char* first = 0;
  for (size_t k = 1; sym && k < count; ++k) {
    const char* name = image_text(image, strings, sym[k].st_name);
    if ((sym[k].st_shndx != SHN_UNDEF) != defined || !name || strncmp(name, "TAP_", 4) != 0) continue;
    if (!is_service(name)) return name;
    if (!first) first = name;
  }
  return first;
}

/* Whether the file's dynamic section names the platform library, and a TAP_ name of its symbol
 * table as service_symbol chooses it; 0 for a file that is no 32-bit ELF file or whose section
 * table lies outside it. */
static int read_dynamic(const Image* image, int defined, int* names_library, const char** service) {
  *names_library = 0;
  *service = 0;
  const Elf32_Ehdr* eh = image_at(image, 0, 1, sizeof *eh);
  if (!eh || memcmp(eh->e_ident, ELFMAG, SELFMAG) != 0 || eh->e_shentsize != sizeof(Elf32_Shdr)) return 0;
  const Elf32_Shdr* sections = image_at(image, eh->e_shoff, eh->e_shnum, sizeof *sections);
  if (!sections) return 0;
  for (int i = 0; i < eh->e_shnum; ++i) {
    const Elf32_Shdr* s = &sections[i];
    if (s->sh_link >= eh->e_shnum) continue;
    if (s->sh_type == SHT_DYNAMIC)
      *names_library = *names_library || names_platform_library(image, s, &sections[s->sh_link]);
    else if (s->sh_type == SHT_DYNSYM)
      *service = service_symbol(image, s, &sections[s->sh_link], defined);
  }
  return 1;
}

/* Empty when the plug-in names the platform library and uses only services it defines; else why
 * it would run with a null service: the loader writes 0 for a name it cannot resolve. */
static void import_fault(const Image* image, char* why, size_t size) {
  int names_library;
  const char* unresolved;
  why[0] = 0;
  if (!read_dynamic(image, 0, &names_library, &unresolved))
    snprintf(why, size, "not an ELF file whose sections can be read");
  else if (unresolved && !names_library)
    snprintf(why, size, "it names no %s, so its %s would be null", PLATFORM_LIBRARY, unresolved);
  else if (unresolved && !is_service(unresolved))
    snprintf(why, size, "%s defines no %s", PLATFORM_LIBRARY, unresolved);
}

static int read_file(const char* path, Image* image) {
  FILE* f = fopen(path, "rb");
  if (!f) return 0;
  byte* bytes = 0;
  size_t size = 0, room = 0, n;
  do {
    if (size == room) {
      room = room ? 2 * room : 65536;
      byte* grown = realloc(bytes, room);
      if (!grown) break;
      bytes = grown;
    }
    n = fread(bytes + size, 1, room - size, f);
    size += n;
  } while (n > 0);
  fclose(f);
  image->bytes = bytes;
  image->size = size;
  return bytes != 0;
}

/* The platform library defines only services this firmware serves, so that none is left null. */
static int platform_library_served(void) {
  Image image;
  int names_library;
  const char* service;
  if (!read_file(PLATFORM_LIBRARY, &image)) {
    fprintf(stderr, "cannot read %s\n", PLATFORM_LIBRARY);
    return 0;
  }
  const int read = read_dynamic(&image, 1, &names_library, &service);
  if (read && service && !is_service(service))
    fprintf(stderr, "%s defines %s, which this firmware does not serve\n", PLATFORM_LIBRARY, service);
  free((void*)image.bytes);
  return read && (!service || is_service(service));
}

/* ---- a crash is told, never silent ---- */

static void on_crash(int signal, siginfo_t* info, void* context) {
  (void)context;
  char line[96];
  const int n = snprintf(line, sizeof line, "%u crash %d 0x%lX\n", tick_now, signal,
                         (unsigned long)info->si_addr);
  write(1, line, (size_t)n);
  _exit(1);
}

static void catch_crashes(void) {
  struct sigaction sa;
  memset(&sa, 0, sizeof sa);
  sa.sa_sigaction = on_crash;
  sa.sa_flags = SA_SIGINFO;
  sigaction(SIGSEGV, &sa, 0);
  sigaction(SIGBUS, &sa, 0);
  sigaction(SIGILL, &sa, 0);
}

/* ---- the plug-in ---- */

static void* plugin;
static int check_imports = 1;

static void notice_hook(void) {
  if (_tapTask[PLUGIN_TASK].eventHandler == seen_handler) return;
  seen_handler = _tapTask[PLUGIN_TASK].eventHandler;
  trace("hook");
}

static int load(const char* tap) {
  Image image;
  char why[256];
  if (!read_file(tap, &image)) {
    trace("refused \"cannot read the file\"");
    return 0;
  }
  import_fault(&image, why, sizeof why);
  free((void*)image.bytes);
  if (check_imports && why[0]) {
    char quoted[4 * sizeof why];
    quote(quoted, sizeof quoted, why);
    trace("refused %s", quoted);
    return 0;
  }
  plugin = dlopen(tap, RTLD_NOW | RTLD_LOCAL);
  if (!plugin) {
    char quoted[1024];
    quote(quoted, sizeof quoted, dlerror());
    trace("refused %s", quoted);
    return 0;
  }
  const byte* header = dlsym(plugin, "__tap_Header__");
  const char* name = dlsym(plugin, "__tap_program_name__");
  int (*init)(TapEntryRecord*) = (int (*)(TapEntryRecord*))dlsym(plugin, "__TAP_Init_");
  if (!header || memcmp(header, "TFAPMIPS", 8) != 0 || !name || !init) {
    trace("refused \"no plug-in header or no __TAP_Init_\"");
    return 0;
  }
  char quoted[256];
  quote(quoted, sizeof quoted, name);
  trace("load %s", quoted);
  init(&entry);
  _tapTask[PLUGIN_TASK].eventHandler = entry.eventHandler;
  seen_handler = entry.eventHandler;
  const int result = entry.main ? entry.main() : 0;
  notice_hook();
  trace("main %d", result);
  return 1;
}

static void event(dword code, dword param) {
  if (!plugin || exit_requested || powered_off || !_tapTask[PLUGIN_TASK].eventHandler) return;
  const dword result = _tapTask[PLUGIN_TASK].eventHandler(code, param, 0);
  notice_hook();
  if (code == EVT_KEY) trace("key 0x%X 0x%X", param, result);
}

/* ---- the scenario ---- */

static int bad(const char* file, int line, const char* why) {
  fprintf(stderr, "%s:%d: %s\n", file, line, why);
  return 2;
}

static int duration(const char* text, dword* ticks) {
  char unit = 0;
  unsigned long n = 0;
  if (sscanf(text, "%lu%c", &n, &unit) != 2) return 0;
  const unsigned long scale = unit == 't' ? 1 : unit == 's' ? 100 : unit == 'm' ? 6000 : unit == 'h' ? 360000 : 0;
  *ticks = (dword)(n * scale);
  return scale != 0;
}

static int play(const char* scenario, const char* tap) {
  FILE* f = strcmp(scenario, "-") == 0 ? stdin : fopen(scenario, "r");
  if (!f) return bad(scenario, 0, "cannot be read");
  char line[LINE_SIZE], word[64], arg[PATH_SIZE];
  for (int number = 1; fgets(line, sizeof line, f); ++number) {
    char* hash = strchr(line, '#');
    if (hash) *hash = 0;
    arg[0] = 0;
    if (sscanf(line, "%63s %1023[^\n]", word, arg) < 1) continue;
    unsigned long a = strtoul(arg, 0, 0);
    int y, mo, d, h, mi, s = 0;
    dword ticks;
    if (strcmp(word, "clock") == 0) {
      if (sscanf(arg, "%d-%d-%d %d:%d:%d", &y, &mo, &d, &h, &mi, &s) < 5) return bad(scenario, number, "clock YYYY-MM-DD HH:MM[:SS]");
      local_centis = ((mjd_from_civil(y, mo, d) * 86400) + h * 3600 + mi * 60 + s) * 100;
    } else if (strcmp(word, "calendar") == 0) {
      /* The receiver's day number as the plug-in's services give it, and back: the date rule of
       * emulator/Mjd.cpp written again in C, which run.py checks against the calendar. */
      uint16_t year; /* a word; this function's word is the command's */
      byte month, day, weekday;
      extract_mjd((uint16_t)a, &year, &month, &day, &weekday);
      trace("calendar %lu %04u-%02u-%02u %u %d", a, year, month, day, weekday, make_mjd(year, month, day));
    } else if (strcmp(word, "uptime") == 0) {
      uptime_centis = a * 100;
      tick_now = (dword)(a * 100);
      write_uptime();
    } else if (strcmp(word, "idle-interval") == 0) {
      if (a == 0) return bad(scenario, number, "idle-interval TICKS, at least 1");
      idle_interval = (dword)a;
    } else if (strcmp(word, "language") == 0) {
      language = (int)a;
    } else if (strcmp(word, "system-id") == 0) {
      system_id = (dword)a;
    } else if (strcmp(word, "service") == 0) {
      service_type = (int)a;
    } else if (strcmp(word, "trust-loader") == 0) {
      /* The file's imports are not read first: what the loader alone makes of them is seen. */
      check_imports = 0;
    } else if (strcmp(word, "pending-loader-error") == 0) {
      /* A lookup of a name that is not there whose error nobody reads, as another part of the
       * firmware may leave it. */
      void* image = dlopen(0, RTLD_LAZY);
      dlsym(image, "NoSuchFirmwareName");
      dlclose(image);
    } else if (strcmp(word, "loader-probe") == 0) {
      /* What the C library's dlerror says after a failed lookup and three successful calls. */
      void* image = dlopen(0, RTLD_LAZY);
      dlsym(image, "NoSuchFirmwareName");
      dlclose(image);
      image = dlopen(0, RTLD_LAZY);
      void* found = dlsym(image, FW_SYMBOL_TAP_TASK);
      const char* error = dlerror();
      dlclose(image);
      char quoted[512];
      quote(quoted, sizeof quoted, error ? error : "");
      trace("loader-probe %s %s %s", found ? "found" : "missed", error ? "pending" : "clear", quoted);
    } else if (strcmp(word, "load") == 0) {
      if (!load(tap)) return 1;
    } else if (strcmp(word, "idle") == 0) {
      for (unsigned long i = 0, n = arg[0] ? a : 1; i < n; ++i) event(EVT_IDLE, 0);
    } else if (strcmp(word, "wait") == 0) {
      if (!duration(arg, &ticks)) return bad(scenario, number, "wait DURATION: Nt, Ns, Nm or Nh");
      for (dword done = 0; done < ticks;) {
        const dword step = ticks - done < idle_interval ? ticks - done : idle_interval;
        advance(step);
        done += step;
        event(EVT_IDLE, 0);
      }
    } else if (strcmp(word, "key") == 0) {
      event(EVT_KEY, (dword)a);
    } else if (strcmp(word, "stop") == 0) {
      event(EVT_STOP, 0);
    } else if (strcmp(word, "peek") == 0) {
      const dword* value = plugin ? dlsym(plugin, arg) : 0;
      if (!value) return bad(scenario, number, "peek: the plug-in has no such global");
      trace("peek %s %d", arg, (int)*value);
    } else {
      return bad(scenario, number, "unknown command");
    }
  }
  trace("end %lu %lu", held_blocks, held_bytes);
  return 0;
}

int main(int argc, char** argv) {
  const char* tap = 0;
  const char* scenario = 0;
  for (int i = 1; i < argc; ++i) {
    if (strcmp(argv[i], "--disk") == 0 && i + 1 < argc) disk_root = argv[++i];
    else if (strcmp(argv[i], "--tap") == 0 && i + 1 < argc) tap = argv[++i];
    else scenario = argv[i];
  }
  if (!disk_root || !tap || !scenario) {
    fprintf(stderr, "usage: firmware --disk DIR --tap FILE SCENARIO\n");
    return 2;
  }
  for (int i = 0; i < FILES; ++i) files[i] = -1;
  /* 2026-01-01 12:00:00, 300 seconds after the boot. */
  local_centis = (mjd_from_civil(2026, 1, 1) * 86400 + 12 * 3600) * 100;
  tick_now = (dword)uptime_centis;
  catch_crashes();
  refresh_dir_record();
  write_uptime();
  if (!load_platform_library() || !platform_library_served()) return 1;
  return play(scenario, tap);
}
