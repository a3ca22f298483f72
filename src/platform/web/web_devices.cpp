// Devices a browser tab does not have: no CD drive (the drive never opens, as a machine
// without one), no decoder for compressed WAVE data (such sounds stay compressed, as
// without libsndfile). Music has its own synthesizer (web_music.cpp).
#include "platform/cd_audio.hpp"
#include "platform/wave_decoder.hpp"
#include "platform/web/web_tables.hpp"

namespace velmo {
namespace {

bool no(void*) { return false; }
void nothing(void*) {}
CdMode not_ready(void*) { return CdMode::not_ready; }
bool no_ms(void*, int64_t&) { return false; }
bool no_track_time(void*, CdTrackTime&) { return false; }
bool no_count(void*, int&) { return false; }
bool no_track_ms(void*, int, int64_t&) { return false; }
bool no_play(void*, int64_t) { return false; }
bool no_door(void*, bool) { return false; }

const CdOps kNoDrive = {no,          nothing,     not_ready, no_ms,   no_track_time, no_ms,   no_ms,
                        no_count,    no_track_ms, no_track_ms, no_play, no,          no_play, no,
                        no,          no_door,     nothing};

}  // namespace

CdDrive make_linux_cd_drive(const std::string&) { return CdDrive{nullptr, &kNoDrive}; }

const void* web_wave_decoder_table() { return nullptr; }

}  // namespace velmo
