// The program-facing model of network games over the transport of platform/network.hpp.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "comm/net.hpp"
#include "expr/conversions.hpp"
#include "graphics/frame_loop.hpp"
#include "loader/program.hpp"
#include "runtime/engine.hpp"
#include "runtime/little_endian.hpp"

namespace velmo {
namespace {

// Bytes 10-15 of the identifier's base value: fixed for every build of the engine.
constexpr uint8_t kAppIdTail[6] = {0x7E, 0x31, 0xA9, 0x5C, 0x02, 0xD8};

std::string bytes_of(const Text& t) { return std::string(t.view()); }
Text text_of(const std::string& s) { return Text::from_string(s); }

// Cuts spaces and tabs from both ends only; blanks inside a name stay. A name made of nothing but
// blanks comes out empty, which the functions below take as a request to leave, release or remove.
Text trimmed(const Text& t) {
  std::string_view v = t.view();
  while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
  while (!v.empty() && (v.back() == ' ' || v.back() == '\t')) v.remove_suffix(1);
  return Text::from_string(v);
}

// Each entry ends with its own line break, the last one too. An empty entry still takes a line, so
// positions in the list survive.
Text lines_text(const std::vector<Text>& names) {
  std::string s;
  for (const Text& t : names) {
    s += t.view();
    s += "\r\n";
  }
  return Text::from_string(s);
}

// Works on single bytes, so 0xE9 becomes 0xC9. 0xF7 and 0xFF are left alone because the byte 32
// below them is not their capital.
uint8_t upper_byte(uint8_t c) {
  if (c >= 'a' && c <= 'z') return uint8_t(c - 32);
  if (c >= 0xE0 && c != 0xF7 && c != 0xFF) return uint8_t(c - 32);  // Latin letters of the 125x code pages
  return c;
}
std::string upper(const Text& t) {
  std::string s(t.view());
  for (char& c : s) c = char(upper_byte(uint8_t(c)));
  return s;
}

// From the program's caption in the current language: a language switch gives another.
NetAppId current_app_id(Engine& e) { return net_app_id(program_caption(e).view()); }

void tick_hook(void* ctx) { net_tick(*static_cast<Engine*>(ctx)); }

// The transport object, created on first use; false when it cannot start.
bool ensure_transport(Engine& e) {
  NetState& n = net_state(e);
  if (n.transport_open) return true;
  // The settings are read once per NetState. release_all leaves config_read set, so a transport
  // opened again later gets the same configuration.
  if (!n.config_read) {
    n.config = net_config_from_settings(e);
    n.config_read = true;
  }
  // A failed start leaves transport_open false, so a later call tries again.
  if (n.open_transport == nullptr || !n.open_transport(n.config, n.tr)) return false;
  n.transport_open = true;
  return true;
}

// Clears only the local picture of the session and sends nothing. `desc` is kept on purpose: its
// values are handed to the next session this program creates.
void forget_session(NetState& n) {
  n.open_session = Text();
  n.host = false;
  n.players.clear();
  n.player_valid = 0;
  n.own_exists = false;
  n.own_number = -1;
  n.own_id = 0;
  n.in.clear();
  n.in_pos = 0;
}

// The own identity is cleared even when the transport is already gone. The player's slot stays in
// `players` until the next refresh, so callers clear that list or set player_valid to 0.
void remove_own_player(NetState& n) {
  if (n.own_exists && n.transport_open) n.tr.destroy_player(n.tr.self, n.own_id);
  n.own_exists = false;
  n.own_number = -1;
  n.own_id = 0;
}

// The own player is destroyed while the session is still open, and only then is the session closed
// and forgotten. Without a session this does nothing, so it can be called at any time.
void leave_session(NetState& n) {
  if (n.open_session.empty() && !n.host) return;
  remove_own_player(n);
  if (n.transport_open) n.tr.close(n.tr.self);
  forget_session(n);
}

// Session, player, lists and the transport object go.
void release_all(NetState& n) {
  // This must come first: leaving the session still calls through `tr`, which is released and
  // emptied below.
  leave_session(n);
  n.sessions.clear();
  n.session_valid = 0;
  n.connections.clear();
  n.selected = -1;
  if (n.transport_open) n.tr.release(n.tr.self);
  n.tr = NetTransport{};
  n.transport_open = false;
}

// The order of the transport's list must be kept, because an index into `connections` is later
// passed to init_connection. A name loses its DirectPlay suffix, and equal names are numbered: two
// entries that both end up as "IPX" become "IPX" and "IPX 2".
bool read_connections(NetState& n) {
  n.connections.clear();
  for (const std::string& raw : n.tr.connections(n.tr.self)) {
    std::string name = raw;
    for (const char* suffix : {" pro DirectPlay", " for DirectPlay", " f\xFCr DirectPlay"}) {
      const size_t k = std::strlen(suffix);
      if (name.size() >= k && name.compare(name.size() - k, k, suffix) == 0) name.resize(name.size() - k);
    }
    n.connections.push_back(net_unique_name(text_of(name), n.connections));
  }
  return !n.connections.empty();
}

// Connections, when none are known and the retry counter allows.
void ensure_connections(Engine& e) {
  NetState& n = net_state(e);
  if (!n.connections.empty() || n.connect_retry > 0) return;
  // Set before the attempt, so that a failure also has to wait. net_tick counts it down, and
  // net_select_connection sets it to 0 when it needs the list at once.
  n.connect_retry = kNetConnectRetryTicks;
  if (!ensure_transport(e)) return;
  read_connections(n);
}

// A player's number travels in the first four bytes of its player data; data_of writes it there
// and leaves the other bytes 0.
int32_t player_number_of(const NetPlayerData& d) { return read_i32(d.data()); }
NetPlayerData data_of(int32_t number) {
  NetPlayerData d{};
  write_u32(d.data(), uint32_t(number));
  return d;
}

// Finds the lowest number that is free or held by `except_id`. With 0 and 2 in use the result is
// 1; with no gap it is one past the end of the list, so the loop always finishes and the caller
// may have to enlarge `players`.
int32_t smallest_unused(const NetState& n, uint32_t except_id) {
  for (int32_t k = 0;; ++k) {
    if (size_t(k) >= n.players.size()) return k;
    const NetPlayerSlot& s = n.players[size_t(k)];
    if (!s.used || s.id == except_id) return k;
  }
}

void read_desc(NetState& n) {
  if (!n.transport_open || n.open_session.empty()) return;
  NetSessionDesc d;
  // Read into a local first, so that a failed call leaves the last known values in place.
  if (n.tr.get_desc(n.tr.self, d)) n.desc = d;
}

void write_desc(NetState& n, const NetSessionDesc& d) {
  // Setting a value to what it already is causes no call to the transport.
  if (d == n.desc) return;
  n.desc = d;
  if (n.host && n.transport_open && !n.open_session.empty()) n.tr.set_desc(n.tr.self, d);
}

// Session values may be set before any session exists (the values a created session
// starts with) and by its host; a member's attempts are ignored.
bool may_set_desc(const NetState& n) { return n.host || n.open_session.empty(); }

// Rebuilds `players` so that the index is the player number, and settles clashes over numbers. If
// ids 5 and 9 both claim number 0, id 5 gets the slot and id 9 is left out of the list. When id 9
// is the own player, it picks a free number and announces it; another program's player is never
// moved from here.
void refresh_players(Engine& e, bool force) {
  NetState& n = net_state(e);
  if (!force && n.player_valid > 0) return;
  std::vector<NetPlayerInfo> list;
  n.players.clear();
  if (!n.transport_open || n.open_session.empty() || !n.tr.players(n.tr.self, list)) list.clear();
  // Sorting by id makes the outcome of a clash independent of the order in which the transport
  // lists the players.
  std::sort(list.begin(), list.end(), [](const NetPlayerInfo& a, const NetPlayerInfo& b) { return a.id < b.id; });
  bool own_listed = false, own_moves = false;
  for (const NetPlayerInfo& p : list) {
    const int32_t number = player_number_of(p.data);
    const bool own = n.own_exists && p.id == n.own_id;
    own_listed = own_listed || own;
    // The number comes out of player data that another program may have written, so it is checked
    // before it is used as an index and to size the list.
    if (number < 0 || number > kNetMaxPlayerNumber) {
      own_moves = own_moves || own;
      continue;
    }
    // Numbers that are skipped over leave slots with `used` false, which later code has to test
    // for.
    if (n.players.size() <= size_t(number)) n.players.resize(size_t(number) + 1);
    NetPlayerSlot& slot = n.players[size_t(number)];
    if (slot.used) {
      // The player with the larger id gives way; the own player moves itself.
      own_moves = own_moves || own;
      continue;
    }
    slot = NetPlayerSlot{text_of(p.name), p.id, true};
    if (own) n.own_number = number;
  }
  // Names are made unique in player-number order, as the list shows them.
  std::vector<Text> names;
  for (NetPlayerSlot& slot : n.players) {
    if (!slot.used) continue;
    // Of two players called "Ann", the one with the lower number keeps the name and the other is
    // shown as "Ann 2". The own name follows what the list shows.
    slot.name = net_unique_name(slot.name, names);
    names.push_back(slot.name);
    if (n.own_exists && slot.id == n.own_id) n.own_name = slot.name;
  }
  // The transport's list no longer contains the own player, so it is given up here. A caller that
  // needs the own player must therefore test own_exists again after a refresh.
  if (n.own_exists && !own_listed) {
    n.tr.destroy_player(n.tr.self, n.own_id);
    n.own_exists = false;
    n.own_number = -1;
    n.own_id = 0;
  } else if (own_moves) {
    const int32_t k = smallest_unused(n, n.own_id);
    // The new number is published to the others, then entered in the local list at once rather
    // than at the next refresh.
    n.tr.set_player_data(n.tr.self, n.own_id, data_of(k));
    if (n.players.size() <= size_t(k)) n.players.resize(size_t(k) + 1);
    n.players[size_t(k)] = NetPlayerSlot{n.own_name, n.own_id, true};
    n.own_number = k;
  }
  // Counted in ticks by net_tick: a list with entries is reused for 9 ticks, an empty one for only
  // 2, so that first arrivals show up soon.
  n.player_valid = n.players.empty() ? 2 : 9;
}

void refresh_sessions(Engine& e) {
  NetState& n = net_state(e);
  if (n.session_valid > 0) return;
  n.sessions.clear();
  // The short lifetime stands for the early return below and for an empty result; the end of the
  // function raises it in the other cases.
  n.session_valid = 2;
  if (!n.transport_open || n.selected < 0) return;
  std::vector<NetSessionInfo> found;
  const NetEnumResult r = n.tr.enum_sessions(n.tr.self, current_app_id(e), found);
  bool open_listed = false;
  std::vector<Text> names;
  NetSessionDesc own_desc;
  // Asked once before the loop, since the answer is the same for whichever entry turns out to be
  // the open session.
  const bool have_own = !n.open_session.empty() && n.tr.get_desc(n.tr.self, own_desc);
  for (const NetSessionInfo& s : found) {
    if (n.sessions.size() >= kNetMaxSessionsListed) break;
    const Text raw = text_of(s.name);
    // Only the first entry with this name counts as the open session, and it keeps its exact name.
    // Further ones go through net_unique_name and get a number.
    if (!n.open_session.empty() && raw == n.open_session && !open_listed) {
      open_listed = true;
      NetSessionDesc d = s.desc;
      if (have_own) d = own_desc;  // what the host said last is newer than its announcement
      // This is one of the ways in which changes by the host reach a member's `desc`; the others
      // are read_desc and joining.
      n.desc.max_players = d.max_players;
      std::copy(std::begin(d.user), std::end(d.user), std::begin(n.desc.user));
      n.sessions.push_back({n.open_session, s.instance, d});
      names.push_back(n.open_session);
      continue;
    }
    Text name = net_unique_name(raw, names);
    names.push_back(name);
    n.sessions.push_back({name, s.instance, s.desc});
  }
  // The open session is listed even when the enumeration did not report it, with an empty instance
  // and the values known here.
  if (!n.open_session.empty() && !open_listed) n.sessions.push_back({n.open_session, {}, n.desc});
  // Tested before the number of sessions found: while the connection is still being made, the next
  // enumeration waits 90 ticks.
  if (r == NetEnumResult::connecting) n.session_valid = 90;
  else if (!found.empty()) n.session_valid = 9;
}

// Adds an item to the outgoing message whole or not at all, so the receiver never sees half a
// number. Without an own player nothing is collected.
void append_bytes(NetState& n, const void* bytes, size_t k) {
  if (!n.own_exists) return;
  const size_t need = n.out.size() + k;
  if (need > kNetMaxMessage) return;  // the transport's limit: the item is left out
  // Rounds up to a multiple of 1024 with at least 1024 bytes to spare, so that small items seldom
  // reallocate: a need of 1500 reserves 3072.
  if (need > n.out.capacity()) n.out.reserve((need + 2047) / 1024 * 1024);
  const uint8_t* p = static_cast<const uint8_t*>(bytes);
  n.out.insert(n.out.end(), p, p + k);
}

// The next `k` bytes of the message being read; missing bytes read as 0.
void take_bytes(NetState& n, void* into, size_t k) {
  // Clearing first supplies the missing bytes. With 3 bytes left, an 8-byte read gets those 3
  // followed by five zeros, and the position stops at the end of the message.
  std::memset(into, 0, k);
  if (n.in_pos < n.in.size()) {
    const size_t have = std::min(k, n.in.size() - n.in_pos);
    std::memcpy(into, n.in.data() + n.in_pos, have);
  }
  n.in_pos += k;
  if (n.in_pos > n.in.size()) n.in_pos = n.in.size();
}

}  // namespace

// ---- pieces with no network in them ----

NetAppId net_app_id(std::string_view caption) {
  NetAppId id{};
  id[0] = 'V';
  id[1] = 'e';
  id[2] = 'l';
  id[3] = 'm';
  std::memcpy(id.data() + 10, kAppIdTail, 6);
  // The caption's bytes are added in turn to bytes 4 to 9, wrapping at 256. For "AB", byte 4
  // becomes 0x41 and byte 5 becomes 0x42; a seventh character would be added to byte 4 again.
  for (size_t i = 0; i < caption.size(); ++i) id[4 + i % 6] = uint8_t(id[4 + i % 6] + uint8_t(caption[i]));
  return id;
}

// Digits and blanks at the end are dropped even when the name is free: "Bob 7" gives "Bob", or
// "Bob 2" if "Bob" is taken. A name with nothing else in it, such as "42", becomes "#".
Text net_unique_name(const Text& name, const std::vector<Text>& taken) {
  auto strip = [](std::string& s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || (s.back() >= '0' && s.back() <= '9'))) s.pop_back();
  };
  std::string base(name.view());
  strip(base);
  if (base.empty()) base = "#";
  auto is_taken = [&](const std::string& s) {
    for (const Text& t : taken)
      if (t.view() == s) return true;
    return false;
  };
  if (!is_taken(base)) return text_of(base);
  strip(base);
  if (base.empty()) base = "#";
  for (int k = 2;; ++k) {
    std::string candidate = base + " " + std::to_string(k);
    if (!is_taken(candidate)) return text_of(candidate);
  }
}

namespace {
// Each 32-bit word of `user` holds two values, the even index in the lower half: index 3 is the
// upper half of user[1]. The index must lie within the array, as it is not checked here.
uint32_t half_of(const NetSessionDesc& d, int i) { return (d.user[i / 2] >> (16 * (i % 2))) & 0xFFFF; }
void set_half(NetSessionDesc& d, int i, uint32_t h) {
  const int shift = 16 * (i % 2);
  d.user[i / 2] = (d.user[i / 2] & ~(0xFFFFu << shift)) | (h & 0xFFFF) << shift;
}
}  // namespace

// The lower 15 bits hold the value plus 16384, so 16389 stands for 5. The top bit of the same half
// is the flag with that index, which the mask removes.
double net_value(const NetSessionDesc& d, int i) { return double(int32_t(half_of(d, i) & 0x7FFF) - 16384); }
bool net_flag(const NetSessionDesc& d, int i) { return (half_of(d, i) & 0x8000) != 0; }

void net_set_value(NetSessionDesc& d, int i, double v) {
  // NaN has to be caught separately because clamp would let it through. The limits make the stored
  // number run from 0 to 32767, so it cannot spill into the flag bit.
  double c = std::isnan(v) ? 0 : std::clamp(v, -16384.0, 16383.0);
  const int32_t k = to_integer(c);
  // The flag that shares this half is carried over unchanged.
  set_half(d, i, (half_of(d, i) & 0x8000) | uint32_t(k + 16384));
}

void net_set_flag(NetSessionDesc& d, int i, bool on) {
  const uint32_t h = half_of(d, i);
  set_half(d, i, on ? h | 0x8000 : h & 0x7FFF);
}

// Tries an exact match first, then a shared protocol word, then the serial spellings, and returns
// the first index that fits or -1. A wanted "TCP/IP link" thus finds the first connection with
// "TCP" in its name, in either case.
int32_t net_match_connection(const std::vector<Text>& names, const Text& wanted) {
  for (size_t i = 0; i < names.size(); ++i)
    if (names[i] == wanted) return int32_t(i);
  const std::string w = upper(wanted);
  for (const char* word : {"IPX", "TCP", "MODEM"}) {
    if (w.find(word) == std::string::npos) continue;
    for (size_t i = 0; i < names.size(); ++i)
      if (upper(names[i]).find(word) != std::string::npos) return int32_t(i);
    // Only the first protocol word found in the wanted name is tried; if no connection has it, the
    // serial test below still runs.
    break;
  }
  // Compared after `upper`, which turns 0xE9 into 0xC9, so the accented spelling is found in lower
  // case too. A connection with one spelling matches a wish written with another.
  static const char* const kSerial[] = {"SERIAL", "S\xC9RIOV", "SERIOV"};
  bool serial = false;
  for (const char* s : kSerial) serial = serial || w.find(s) != std::string::npos;
  if (serial)
    for (size_t i = 0; i < names.size(); ++i)
      for (const char* s : kSerial)
        if (upper(names[i]).find(s) != std::string::npos) return int32_t(i);
  return -1;
}

// A setting that is missing or out of range leaves the default of NetConfig in place.
NetConfig net_config_from_settings(const Engine& e) {
  NetConfig c;
  const Settings& s = e.rt.settings;
  if (auto v = s.get("network.loopback_only")) {
    std::string t = *v;
    for (char& ch : t) ch = char(std::tolower(uint8_t(ch)));
    c.loopback_only = t == "1" || t == "yes" || t == "true" || t == "on";
  }
  // The whole run of kNetDiscoverySlots ports starting here must stay at or below 65535, not just
  // the first one.
  if (auto v = s.get_integer("network.discovery_port"); v && *v > 0 && *v + kNetDiscoverySlots <= 65536)
    c.discovery_port = uint16_t(*v);
  if (auto v = s.get_integer("network.game_port"); v && *v >= 0 && *v < 65536) c.game_port = uint16_t(*v);
  if (auto v = s.get("network.hosts")) {
    std::string cur;
    // The added comma flushes the last host. Separators in a row produce no empty entries, so "a,
    // b" gives two hosts.
    for (char ch : *v + ",") {
      if (ch == ',' || ch == ' ' || ch == '\t') {
        if (!cur.empty()) c.hosts.push_back(cur);
        cur.clear();
      } else {
        cur += ch;
      }
    }
  }
  return c;
}

// ---- the model ----

NetState& net_state(Engine& e) {
  if (e.net == nullptr) e.net = new NetState;
  NetState& n = *e.net;
  // The display may not exist yet when the state is created, so each call tries again until the
  // hook is set. The state belongs to the engine until net_cleanup deletes it.
  if (!n.tick_hooked && e.display != nullptr) {
    set_tick_hook(e.display->frame, TickSlot::network, TickHook{tick_hook, &e});
    n.tick_hooked = true;
  }
  return n;
}

Text net_connections_text(Engine& e) {
  ensure_connections(e);
  return lines_text(net_state(e).connections);
}

void net_select_connection(Engine& e, const Text& raw) {
  NetState& n = net_state(e);
  const Text name = trimmed(raw);
  if (name.empty()) {
    release_all(n);
    return;
  }
  ensure_connections(e);
  const int32_t k = net_match_connection(n.connections, name);
  if (k < 0) {
    release_all(n);
    return;
  }
  // Naming the current connection again must not end the running session.
  if (k == n.selected) return;
  release_all(n);
  // release_all has emptied the list, and a running retry counter would keep ensure_connections
  // from filling it again.
  n.connect_retry = 0;
  ensure_connections(e);
  // `k` was found in the old list; the list has just been read from a new transport object and may
  // be shorter.
  if (!n.transport_open || size_t(k) >= n.connections.size()) return;
  if (n.tr.init_connection(n.tr.self, k)) n.selected = k;
}

Text net_connection_name(Engine& e) {
  NetState& n = net_state(e);
  if (n.selected < 0 || size_t(n.selected) >= n.connections.size()) return Text();
  return n.connections[size_t(n.selected)];
}

Text net_sessions_text(Engine& e) {
  refresh_sessions(e);
  std::vector<Text> names;
  for (const NetSessionEntry& s : net_state(e).sessions) names.push_back(s.name);
  return lines_text(names);
}

// Leaves the current session, then joins a listed session of that name or creates one and becomes
// its host. An empty name only leaves. If joining or creating fails, no session is open
// afterwards.
void net_open_session(Engine& e, const Text& raw) {
  NetState& n = net_state(e);
  const Text name = trimmed(raw);
  if (name == n.open_session) return;
  leave_session(n);
  if (!name.empty() && n.selected >= 0 && n.transport_open) {
    refresh_sessions(e);
    const NetSessionEntry* found = nullptr;
    for (const NetSessionEntry& s : n.sessions)
      if (s.name == name) found = &s;
    if (found != nullptr) {
      NetSessionDesc d;
      if (n.tr.join(n.tr.self, current_app_id(e), found->instance, d)) {
        n.open_session = name;
        n.desc = d;
      }
    } else if (n.tr.create(n.tr.self, current_app_id(e), bytes_of(name), n.desc)) {
      n.open_session = name;
      n.host = true;
    }
  }
  // Expires the list fetched for the lookup, so that the refresh shows the session just opened or
  // left.
  n.session_valid = 0;
  refresh_sessions(e);
  n.player_valid = 0;
}

Text net_players_text(Engine& e) {
  refresh_players(e, false);
  std::vector<Text> names;
  // Unused numbers give empty lines, so the line's position, counted from 0, is the player number.
  for (const NetPlayerSlot& s : net_state(e).players) names.push_back(s.used ? s.name : Text());
  return lines_text(names);
}

void net_set_player(Engine& e, const Text& raw) {
  NetState& n = net_state(e);
  const Text name = trimmed(raw);
  if (name.empty()) {
    remove_own_player(n);
    n.player_valid = 0;
    return;
  }
  if (n.open_session.empty() || !n.transport_open) return;
  // Forced, because both the free number and the unique name depend on who is present now; it may
  // also find that the own player is gone, and then a new one is created below.
  refresh_players(e, true);
  std::vector<Text> others;
  for (const NetPlayerSlot& s : n.players)
    if (s.used && !(n.own_exists && s.id == n.own_id)) others.push_back(s.name);
  const Text unique = net_unique_name(name, others);
  if (n.own_exists) {
    if (n.tr.rename_player(n.tr.self, n.own_id, bytes_of(unique))) n.own_name = unique;
  } else {
    const int32_t k = smallest_unused(n, 0);
    uint32_t id = 0;
    if (n.tr.create_player(n.tr.self, bytes_of(unique), data_of(k), id)) {
      n.own_exists = true;
      n.own_id = id;
      n.own_number = k;
      n.own_name = unique;
      // The first two bytes of an outgoing message are kept for the sender's number, which
      // net_send fills in.
      n.out.assign(2, 0);
    }
  }
  n.player_valid = 0;
}

void net_session_value_set(Engine& e, int i, double v) {
  NetState& n = net_state(e);
  if (!may_set_desc(n)) return;
  NetSessionDesc d = n.desc;
  net_set_value(d, i, v);
  write_desc(n, d);
}

void net_session_flag_set(Engine& e, int i, bool on) {
  NetState& n = net_state(e);
  if (!may_set_desc(n)) return;
  NetSessionDesc d = n.desc;
  net_set_flag(d, i, on);
  write_desc(n, d);
}

void net_max_players_set(Engine& e, double v) {
  NetState& n = net_state(e);
  if (!may_set_desc(n)) return;
  uint32_t m = 0;
  // NaN and values outside the range fail the test and leave 0, which is stored as it is and not
  // raised to the player count.
  if (v >= 0 && v <= 1048575) m = uint32_t(to_integer(v));
  if (m > 1048575) m = 0;
  if (m != 0 && !n.open_session.empty()) {
    refresh_players(e, false);
    uint32_t count = 0;
    for (const NetPlayerSlot& s : n.players) count += s.used;
    // The limit cannot fall below the players already present: asking for 2 with 3 in the session
    // sets 3.
    if (m < count) m = count;
  }
  NetSessionDesc d = n.desc;
  d.max_players = m;
  write_desc(n, d);
}

void net_send(Engine& e, const double* to) {
  NetState& n = net_state(e);
  // Two bytes are only the header, so a message needs at least one byte of content.
  if (n.out.size() < 3 || !n.own_exists || !n.transport_open) return;
  int32_t number = -1;
  if (to != nullptr) number = to_integer(*to);
  if (to != nullptr && number == n.own_number) return;
  // The refresh can give up the own player or change its number, hence the second test, and hence
  // the header is written only afterwards.
  refresh_players(e, false);
  if (!n.own_exists) return;
  // Stays 0 when `to` is null or the number belongs to no listed player.
  uint32_t target = 0;
  if (number >= 0 && size_t(number) < n.players.size() && n.players[size_t(number)].used)
    target = n.players[size_t(number)].id;
  write_u16(n.out.data(), uint32_t(n.own_number));
  n.tr.send(n.tr.self, n.own_id, target, n.out.data(), n.out.size());
  // Keeps the header bytes and drops the content, whatever became of the send.
  n.out.resize(2);
}

// Works through waiting events until a message from another player turns up, then returns its
// sender and leaves the content for the net_read functions. Other events on the way update the
// model. -1 means there is no message to read.
double net_receive(Engine& e) {
  NetState& n = net_state(e);
  if (!n.own_exists || !n.transport_open) return -1;
  NetEvent ev;
  while (n.tr.receive(n.tr.self, ev)) {
    switch (ev.kind) {
      case NetEventKind::message: {
        if (ev.bytes.size() < 3) {
          n.in.clear();
          n.in_pos = 0;
          return -1;
        }
        // Sign-extended from 16 bits, so a header of 0xFFFF reads as -1.
        const int32_t sender = int16_t(read_u16(ev.bytes.data()));
        if (sender == n.own_number) continue;
        n.in = std::move(ev.bytes);
        n.in_pos = 2;
        return sender;
      }
      case NetEventKind::host_migrated: n.host = true; break;
      case NetEventKind::desc_changed: read_desc(n); break;
      default: n.player_valid = 0; break;
    }
  }
  // Drops the previous message, so that later reads give 0 or empty text instead of old content.
  n.in.clear();
  n.in_pos = 0;
  return -1;
}

void net_append(Engine& e, const void* bytes, size_t k) { append_bytes(net_state(e), bytes, k); }

double net_read_number(Engine& e) {
  uint8_t b[8];
  take_bytes(net_state(e), b, 8);
  return read_f64(b);
}

Text net_read_text(Engine& e) {
  NetState& n = net_state(e);
  if (n.in_pos >= n.in.size()) return Text();
  const uint8_t* start = n.in.data() + n.in_pos;
  const size_t left = n.in.size() - n.in_pos;
  const void* zero = std::memchr(start, 0, left);
  const size_t len = zero ? size_t(static_cast<const uint8_t*>(zero) - start) : left;
  // Steps over the closing zero byte as well, so the next read starts at the next item. Text
  // without one runs to the end of the message.
  n.in_pos += zero ? len + 1 : len;
  return Text::from_bytes(start, int32_t(len));
}

bool net_read_logic(Engine& e) {
  uint8_t b;
  take_bytes(net_state(e), &b, 1);
  return b != 0;
}

double net_read_byte(Engine& e) {
  uint8_t b;
  take_bytes(net_state(e), &b, 1);
  return b;
}

Text net_address_text(Engine& e) {
  NetState& n = net_state(e);
  if (n.address.empty()) n.address = Text::from_cstr("0.0.0.0");
  if (n.address_counter > 0) return n.address;
  n.address_counter = kNetAddressTicks;
  const std::string a = first_ipv4_address();
  if (a != "0.0.0.0") n.address = text_of(a);
  return n.address;
}

void net_tick(Engine& e) {
  if (e.net == nullptr) return;
  NetState& n = *e.net;
  if (n.connect_retry > 0) --n.connect_retry;
  if (n.address_counter > 0) --n.address_counter;
  // The two counters above run without a transport because they govern retries; the lifetimes
  // below matter only while one is open.
  if (!n.transport_open) return;
  n.tr.poll(n.tr.self);
  if (n.player_valid > 0) --n.player_valid;
  if (n.session_valid > 0) --n.session_valid;
  if (--n.desc_refresh <= 0) {
    n.desc_refresh = kNetDescRefreshTicks;
    read_desc(n);
  }
}

void net_cleanup(Engine& e) {
  if (e.net == nullptr) return;
  // The transport is shut down while the state still exists; then the hook is taken out, and the
  // state is deleted last.
  release_all(*e.net);
  if (e.display != nullptr && e.net->tick_hooked) set_tick_hook(e.display->frame, TickSlot::network, TickHook{});
  delete e.net;
  e.net = nullptr;
}

}  // namespace velmo
