#include "PlatformLibrary.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstring>

#include "ElfBytes.h"
#include "Plugin.h"
#include "SystemLibrary.h"

#ifndef EMU_PLATFORM_LIBRARY
#error "EMU_PLATFORM_LIBRARY names the platform library's stand-in that the build makes"
#endif

namespace emu {

namespace {
bool served(const std::string& name) {
  return std::any_of(services().begin(), services().end(),
                     [&](const Service& s) { return name == s.name; });
}
}  // namespace

std::string fillServices(const std::function<void*(const char*)>& variableOf) {
  for (const Service& s : services()) {
    void* variable = variableOf(s.name);
    // Stops at the first gap: the variables of the services before it are already set.
    if (!variable) return s.name;
    std::memcpy(variable, &s.function, sizeof s.function);
  }
  return {};
}

PlatformLibrary& PlatformLibrary::get() {
  // Never deleted, so the variables outlast static destruction. If the constructor throws, the
  // static stays unset and the next call tries again.
  static PlatformLibrary* library = [] {
    auto* loaded = new PlatformLibrary(EMU_PLATFORM_LIBRARY);
    loaded->fill();
    return loaded;
  }();
  return *library;
}

// The host's loader, never the plug-in's system library: a test may reach a variable from inside
// a call into the plug-in, which must not pass for a call of the plug-in's.
PlatformLibrary::PlatformLibrary(const char* file) {
  std::string error;
  const auto symbols = ElfImports::read(readAll(file), error);
  if (!symbols) throw PluginError(std::string(file) + ": " + error);
  void* handle = hostDlopen(file, RTLD_NOW | RTLD_LOCAL);
  if (!handle) throw PluginError(std::string("cannot load the platform library: ") + hostDlerror());
  for (const std::string& name : symbols->defined) {
    if (!served(name))
      throw PluginError(std::string(kName) + " defines " + name + ", which the firmware does not serve");
    variables_[name] = hostDlsym(handle, name.c_str());
  }
  // fill() pairs slots_ with services() by index alone, so the two must keep the same order and
  // length.
  for (const Service& s : services()) {
    void* v = variable(s.name);
    if (!v) throw PluginError(std::string(kName) + " defines no " + s.name + ", which the firmware serves");
    slots_.push_back(v);
  }
}

// By the variables found once: the fault loops fill them at every start.
void PlatformLibrary::fill() {
  for (size_t i = 0; i < slots_.size(); ++i)
    std::memcpy(slots_[i], &services()[i].function, sizeof services()[i].function);
}

void* PlatformLibrary::variable(const char* name) const {
  // The map's transparent comparator finds a C string without building a std::string.
  const auto it = variables_.find(name);
  return it == variables_.end() ? nullptr : it->second;
}

std::string PlatformLibrary::refusal(const ElfImports& imports) const {
  // Only undefined names that start with TAP_ are judged here; an import such as malloc passes
  // unmentioned.
  const auto isService = [](const std::string& n) { return n.rfind("TAP_", 0) == 0; };
  const auto first = std::find_if(imports.undefined.begin(), imports.undefined.end(), isService);
  if (first == imports.undefined.end()) return {};
  if (std::find(imports.needed.begin(), imports.needed.end(), kName) == imports.needed.end())
    return std::string("the plug-in does not name ") + kName + " as needed, which leaves " + *first +
           " unresolved";
  // Starts at the first service found, since no name before it is one.
  for (auto it = first; it != imports.undefined.end(); ++it)
    if (isService(*it) && !variable(it->c_str()))
      return "the plug-in uses " + *it + ", which " + kName + " does not define";
  return {};
}

}  // namespace emu
