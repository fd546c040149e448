// The receiver's platform library, /tapapi/TMS/libtap.so: one variable per service, which the
// firmware fills with its service's address before a plug-in starts. The emulator loads the
// stand-in built beside it once, into no global scope, so that a plug-in naming the library as
// needed finds it loaded by that name and one that does not name it finds no service at all.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "ElfImports.h"

namespace emu {

// A service the firmware plays: the name of its variable and the function it holds.
struct Service {
  const char* name;
  void* function;
};
const std::vector<Service>& services();

// Sets the variable of each service, as variableOf finds it by name; returns the name of the
// first it does not find, or empty.
std::string fillServices(const std::function<void*(const char*)>& variableOf);

class PlatformLibrary {
 public:
  static constexpr const char* kName = "/tapapi/TMS/libtap.so";

  // The stand-in, loaded and filled at the first use; throws PluginError when it cannot be.
  static PlatformLibrary& get();
  // Every variable holds its service again, whatever a test or a plug-in left in it.
  void fill();
  // The variable of a service the library defines, or null.
  void* variable(const char* name) const;
  // Why a plug-in with these imports could not run against the library, or empty.
  std::string refusal(const ElfImports& imports) const;

 private:
  // Loads the stand-in, which must define a variable for each service and no other symbol.
  explicit PlatformLibrary(const char* file);
  std::map<std::string, void*, std::less<>> variables_;
  std::vector<void*> slots_;  // each service's variable, in the order of services()
};

// A service's variable in the filled library, with the type tap.h gives it.
template <class T>
T& serviceVariable(const char* name) {
  return *static_cast<T*>(PlatformLibrary::get().variable(name));
}

}  // namespace emu

// The variable of the service NAME (a tap.h name) in the filled library, to call or to replace.
#define SERVICE(name) (::emu::serviceVariable<decltype(name)>(#name))
