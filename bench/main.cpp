// The bench driver: fixed scenarios on the emulated receiver, each measured call counted alone by
// callgrind (run it through bench/run, which adds up the plug-in's share of every count).
#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>

#include "Meter.h"
#include "Rig.h"
#include "emulator/PlatformLibrary.h"
#include "lib/fm/fm.h"

namespace {

using bench::Meter;
using bench::Rig;

const char* const kWidestText = "Bitte FirmwareTMS.dat aktualisieren!";
constexpr dword kBodyFill = 0xFF282828, kTextColour = 0xFFC0C0C0;

template <class F>
F as(void* p) {
  F f;
  std::memcpy(&f, &p, sizeof f);
  return f;
}

void expect(bool holds, const char* what) {
  if (!holds) throw std::runtime_error(std::string("bench scenario not as planned: ") + what);
}

// Watching with the idle rule armed, its deadline far off.
void idleWatching(Meter& m) {
  Rig rig(VESPERON_TAP_PATH);
  rig.installFirmwareDat(20);
  rig.installSettings(bench::settingsOfSize(0, 30));
  rig.run("load\nidle 3\n");
  m.count("idle.watching", [&] { rig.idle(); });
}

// The deadline has passed, but a recording in slot 1 holds the countdown back.
void idleRecording(Meter& m) {
  Rig rig(VESPERON_TAP_PATH);
  rig.installFirmwareDat(20);
  rig.installSettings(bench::settingsOfSize(0, 1));
  rig.run("recording 1 1\nload\nwait 70s\n");
  expect(rig.var<int>("dialogisActive") == -1, "a recording keeps the window away");
  m.count("idle.recording", [&] { rig.idle(); });
}

// A countdown runs: an idle event within the same second, then the one that redraws the window.
void countdown(Meter& m) {
  Rig rig(VESPERON_TAP_PATH);
  rig.installFirmwareDat(20);
  rig.installSettings(bench::settingsOfSize(0, 1));
  rig.run("load\nwait 61s\nidle 2\n");
  expect(rig.var<int>("dialogisActive") == 2, "the countdown runs");
  m.count("idle.countdown", [&] { rig.idle(); });

  const size_t syncs = rig.rx.trace.lines().size();
  rig.rx.clock.advance(100);
  const uint64_t resting = rig.rx.memory.bytesHeld();
  rig.rx.memory.resetPeak();
  m.count("redraw.countdown", [&] { rig.idle(); });
  expect(rig.rx.trace.lines().size() > syncs, "the window is redrawn");
  m.value("redraw.memory", rig.rx.memory.peakBytes() - resting);
}

dword glyphPixels(const FontData* font, const char* text) {
  dword n = 0;
  for (const char* p = text; *p; ++p) {
    const byte c = (byte)*p;
    if (c < 0x20 || (c > 0x7E && c < 0xA0)) continue;
    const FontGlyph& g = font->glyphs[c <= 0x7E ? c - 0x20 : c - 0x41];
    n += g.width * g.height;
  }
  return n;
}

// The widest notice text on the body's flat fill, through the library and the plain way; both
// must leave the same pixels.
void drawText(Meter& m) {
  Rig rig(VESPERON_TAP_PATH);
  auto put = as<decltype(&FM_PutStringAA)>(rig.symbol("FM_PutStringAA"));
  const auto* font = static_cast<const FontData*>(rig.symbol("Arial_14_FontData"));
  void* naiveLib = dlopen(BENCH_NAIVE_SO, RTLD_NOW | RTLD_LOCAL);
  if (!naiveLib) throw std::runtime_error(std::string("cannot load the naive compose: ") + dlerror());
  using NaiveFn = void (*)(word, dword, dword, dword, const char*, dword, dword, const FontData*,
                           float);
  auto naive = as<NaiveFn>(dlsym(naiveLib, "NaiveComposeString"));
  expect(naive != nullptr, "the naive compose is exported");

  const word rgn = (word)SERVICE(TAP_Osd_Create)(180, 212, 360, 155, 0, 2);
  const auto pixels = [&] { return rig.rx.screen.region(rgn)->pixels; };
  m.value("glyph.pixels", glyphPixels(font, kWidestText));

  for (const dword bg : {dword{0}, kBodyFill}) {
    const std::string kind = bg ? "opaque" : "transparent";
    const auto fresh = [&] { SERVICE(TAP_Osd_FillBox)(rgn, 0, 0, 360, 155, kBodyFill); };
    fresh();
    put(rgn, 0, 50, 360, kWidestText, kTextColour, bg, font, FM_TRUNC_END, FM_ALIGN_CENTER, 1.0f);
    fresh();
    m.count("text." + kind, [&] {
      put(rgn, 0, 50, 360, kWidestText, kTextColour, bg, font, FM_TRUNC_END, FM_ALIGN_CENTER, 1.0f);
    });
    const auto library = pixels();
    fresh();
    m.count("naive." + kind, [&] { naive(rgn, 0, 50, 359, kWidestText, kTextColour, bg, font, 1.0f); });
    expect(pixels() == library, "the plain way draws the same pixels");
  }
  dlclose(naiveLib);
}

dword passOn(dword, dword param1, dword) { return param1; }

// The key hook in front of a handler of the firmware's side, so that only the hook is counted.
void hook(Meter& m) {
  Rig rig(VESPERON_TAP_PATH);
  rig.installFirmwareDat(20);
  rig.installSettings(bench::settingsOfSize(0, 30));
  rig.run("load\n");
  auto& original = rig.var<TAP_EventHandlerFn>("Original_TAP_EventHandler");
  expect(original != nullptr, "the hook is installed");
  const TAP_EventHandlerFn plugins = original;
  original = passOn;
  rig.idle();
  m.count("hook.nonkey", [&] { rig.idle(); });
  original = plugins;
}

void emptyPlugin(Meter& m) {
  emu::Receiver rx;
  emu::Plugin empty(rx, BENCH_EMPTY_TAP);
  empty.runMain();
  empty.event(0x0000, 0, 0);
  m.count("empty.idle", [&] { empty.event(0x0000, 0, 0); });
}

void startUp(Meter& m) {
  for (const auto& [label, size] : {std::pair{"main.1k", 1024}, {"main.64k", 65536},
                                    {"main.1m", 1048576}}) {
    Rig rig(VESPERON_TAP_PATH);
    rig.installFirmwareDat(20);
    rig.installSettings(bench::settingsOfSize(size, 30));
    m.count(label, [&] { rig.plugin().runMain(); });
    expect(rig.var<int>("vesperonminutes") == 30, "the settings are read");
  }
}

}  // namespace

int main() {
  if (!Meter::underCallgrind())
    std::fprintf(stderr, "vesperon_bench: not under callgrind, so nothing is counted\n");
  try {
    Meter m;
    idleWatching(m);
    idleRecording(m);
    countdown(m);
    drawText(m);
    hook(m);
    emptyPlugin(m);
    startUp(m);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "vesperon_bench: %s\n", e.what());
    return 1;
  }
  return 0;
}
