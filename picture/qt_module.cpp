/*
 * Finds and loads, at most once per process, the shared library beside the running program that
 * reads SVG drawings, metafiles and animated GIFs, and hands its module table to callers. Every
 * entry point shares one lazily built state under a recursive mutex. A failed load is remembered
 * with its reason. Registered hooks run once the module becomes available, whether it was loaded
 * or provided directly.
 */
#include "picture/qt_module.h"

#include <dlfcn.h>
#include <unistd.h>

#include <filesystem>
#include <mutex>
#include <vector>

#include "picture/pictures.h"

namespace {

// Resolved against the program's folder, so a program at /opt/x/bin/prog gives
// /opt/x/lib/brennixico/brx_picture_qt.so once normalised.
constexpr const char* kModuleFromProgram = "../lib/brennixico/brx_picture_qt.so";

struct ModuleState {
  // Recursive because hooks run with the lock held and may call back into these functions.
  std::recursive_mutex mutex;
  const QtPictureModule* module = nullptr;
  // Set on the first attempt even when it fails, so a missing module is not searched for again and
  // the reason stays in missing.
  bool tried = false;
  std::string missing;  // why loading failed
  std::vector<void (*)(const QtPictureModule&)> hooks;
};

ModuleState& State() {
  static ModuleState state;
  return state;
}

// Called with the state locked; loads at most once.
void LoadLocked(ModuleState& s) {
  if (s.module || s.tried) return;
  s.tried = true;
  const std::string path = QtPictureModulePath();
  if (path.empty()) {
    s.missing = "the running program's own file cannot be found";
    return;
  }
  // Kept loaded for the life of the process: the pictures it made hold its code.
  void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* why = ::dlerror();
    s.missing = std::string("the module ").append(path).append(" cannot be loaded (")
                    .append(why ? why : "unknown reason").append(")");
    return;
  }
  using Entry = const QtPictureModule* (*)();
  auto entry = reinterpret_cast<Entry>(::dlsym(handle, kQtPictureModuleEntry));
  // A library whose entry symbol is absent or returns null is refused.
  if (!entry || !entry()) {
    s.missing = std::string("the module ").append(path).append(" is not one of this program's");
    return;
  }
  s.module = entry();
  for (auto hook : s.hooks) hook(*s.module);
}

}  // namespace

std::string QtPictureModulePath() {
  std::error_code ec;
  // On Linux, /proc/self/exe names the program's own file; without it no path is formed.
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec || program.empty()) return {};
  return (program.parent_path() / kModuleFromProgram).lexically_normal().string();
}

const QtPictureModule* TryQtPictureModule() {
  ModuleState& s = State();
  const std::lock_guard<std::recursive_mutex> lock(s.mutex);
  LoadLocked(s);
  return s.module;
}

std::string QtPictureModuleMissingReason() {
  ModuleState& s = State();
  const std::lock_guard<std::recursive_mutex> lock(s.mutex);
  LoadLocked(s);
  return s.module ? std::string() : s.missing;
}

const QtPictureModule& RequireQtPictureModule(const std::string& file) {
  if (const QtPictureModule* module = TryQtPictureModule()) return *module;
  throw PictureError("cannot load picture \"" + file +
                     "\": SVG drawings, metafiles and animated GIFs are read by a module of this "
                     "program that is missing: " + QtPictureModuleMissingReason());
}

// Only reports the state; unlike the other functions, it never starts a load.
bool QtPictureModuleLoaded() {
  ModuleState& s = State();
  const std::lock_guard<std::recursive_mutex> lock(s.mutex);
  return s.module != nullptr;
}

// A module given here takes the place of loading, since LoadLocked returns early once module is
// set.
void ProvideQtPictureModule(const QtPictureModule* module) {
  ModuleState& s = State();
  const std::lock_guard<std::recursive_mutex> lock(s.mutex);
  s.module = module;
  for (auto hook : s.hooks) hook(*module);
}

// A hook added after the module is ready runs at once; one added twice runs twice.
void OnQtPictureModuleLoaded(void (*hook)(const QtPictureModule&)) {
  ModuleState& s = State();
  const std::lock_guard<std::recursive_mutex> lock(s.mutex);
  s.hooks.push_back(hook);
  if (s.module) hook(*s.module);
}
