#include "platform/backend_module.hpp"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <map>
#include <string_view>
#include <vector>

namespace velmo {
namespace {

std::string g_error;

std::string executable_dir() {
  char buf[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return {};
  std::string path(buf, size_t(n));
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// Where modules are looked for, in order: beside the running executable (a build tree or
// a copied installation), the module folder of an installation the executable is part
// of, then the installed module folder, then the build tree the
// engine was built in, so that packed programs and tests run from anywhere on the machine
// that built or installed the engine.
std::vector<std::string> module_dirs() {
  std::vector<std::string> dirs;
  std::string own = executable_dir();
  if (!own.empty()) dirs.push_back(own);
#ifdef VELMO_INSTALL_MODULE_RELDIR
  // An installation under any prefix: PREFIX/bin/velmo finds PREFIX/lib/.../velmo.
  if (!own.empty()) dirs.push_back(own + "/../" VELMO_INSTALL_MODULE_RELDIR);
#endif
#ifdef VELMO_INSTALL_MODULE_DIR
  dirs.push_back(VELMO_INSTALL_MODULE_DIR);
#endif
#ifdef VELMO_BUILD_MODULE_DIR
  dirs.push_back(VELMO_BUILD_MODULE_DIR);
#endif
  return dirs;
}

const void* open_table(const char* name) {
  const std::string file = std::string("velmo-") + name + ".so";
  g_error.clear();
  for (const std::string& dir : module_dirs()) {
    std::string path = dir + "/" + file;
    if (::access(path.c_str(), R_OK) != 0) continue;
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
      const char* why = ::dlerror();
      g_error = why ? why : path + ": cannot be opened";
      continue;
    }
    using Entry = const void* (*)();
    auto entry = reinterpret_cast<Entry>(::dlsym(handle, "velmo_backend_table"));
    if (!entry) {
      g_error = path + ": not a velmo backend module";
      ::dlclose(handle);
      continue;
    }
    return entry();
  }
  if (g_error.empty()) g_error = file + ": not found";
  return nullptr;
}

}  // namespace

const void* backend_table(const char* name) {
  // Tried once per name, null when it failed. Never destroyed: modules stay loaded until the
  // process ends, and clean-up at exit may still reach them.
  static auto& opened = *new std::map<std::string, const void*, std::less<>>;  // found without a copy of the name
  auto it = opened.find(std::string_view(name));
  if (it != opened.end()) return it->second;
  const void* t = open_table(name);
  opened.emplace(name, t);
  return t;
}

std::string backend_module_error() { return g_error; }

}  // namespace velmo
