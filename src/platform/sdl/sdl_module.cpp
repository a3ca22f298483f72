#include "platform/sdl/sdl_module.hpp"

#include "platform/sdl_backend.hpp"

namespace velmo {
namespace {
const SdlBackendTable kTable = {sdl_module_audio, sdl_module_audio_stats, sdl_module_joysticks};
}  // namespace
}  // namespace velmo

// The module's one entry point (see platform/backend_module.hpp).
extern "C" __attribute__((visibility("default"))) const void* velmo_backend_table() { return &velmo::kTable; }
