// Network games: the name-based model that programs see. A program picks a connection by
// name, joins or creates a session by name, enters as a named player, reads and (as host)
// sets eight session values and eight session flags, and exchanges messages of Numbers,
// Texts, Logic values and bytes with one player or everybody. Lists are refreshed on
// demand and cached for a few ticks; notices are consumed while the program asks for its
// messages. The transport (platform/network.hpp) starts when a program first uses it.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "compiler/compiler.hpp"
#include "platform/network.hpp"
#include "values/text.hpp"

namespace velmo {

struct Engine;

inline constexpr int32_t kNetConnectRetryTicks = 36;
inline constexpr int32_t kNetDescRefreshTicks = 37;
inline constexpr int32_t kNetAddressTicks = 54;
inline constexpr uint32_t kNetInitialUser = 0x40004000;  // both halves: value 0, flag false

struct NetSessionEntry {
  Text name;
  NetInstance instance{};
  NetSessionDesc desc;
};

struct NetPlayerSlot {
  Text name;
  uint32_t id = 0;
  bool used = false;
};

struct NetState {
  bool transport_open = false;  // the transport object exists
  NetTransport tr;
  bool tick_hooked = false;
  std::vector<Text> connections;
  int32_t selected = -1;
  int32_t connect_retry = 0;
  std::vector<NetSessionEntry> sessions;
  int32_t session_valid = 0;
  Text open_session;
  bool host = false;
  NetSessionDesc desc{0, {kNetInitialUser, kNetInitialUser, kNetInitialUser, kNetInitialUser}};
  std::vector<NetPlayerSlot> players;  // by player number
  int32_t player_valid = 0;
  Text own_name;
  int32_t own_number = -1;
  bool own_exists = false;
  uint32_t own_id = 0;
  std::vector<uint8_t> out = {0, 0};  // the message being built; bytes 0-1 for the sender
  std::vector<uint8_t> in;            // the message being read
  size_t in_pos = 0;
  int32_t desc_refresh = kNetDescRefreshTicks;
  Text address;
  int32_t address_counter = 0;
  // Settings of the transport, read when it first starts; a test may set them first.
  bool config_read = false;
  NetConfig config;
  // Makes the transport object; the ENet backend unless a test puts another in.
  bool (*open_transport)(const NetConfig&, NetTransport&) = open_enet_transport;
};

// ---- pieces with no network in them ----

// The application identifier of a program with this caption.
NetAppId net_app_id(std::string_view caption);
// Trailing spaces, tabs and digits off; "#" for nothing; " 2", " 3", ... while taken.
Text net_unique_name(const Text& name, const std::vector<Text>& taken);
// Session value i (0..7) of a description, and setting it / its flag.
double net_value(const NetSessionDesc& d, int i);
bool net_flag(const NetSessionDesc& d, int i);
void net_set_value(NetSessionDesc& d, int i, double v);
void net_set_flag(NetSessionDesc& d, int i, bool on);
// The connection index for a name, -1 for none (exact name, else the IPX / TCP / MODEM /
// SERIAL words).
int32_t net_match_connection(const std::vector<Text>& names, const Text& wanted);
NetConfig net_config_from_settings(const Engine& e);

// ---- the model ----

NetState& net_state(Engine& e);
Text net_connections_text(Engine& e);
void net_select_connection(Engine& e, const Text& name);
Text net_connection_name(Engine& e);
Text net_sessions_text(Engine& e);
void net_open_session(Engine& e, const Text& name);
Text net_players_text(Engine& e);
void net_set_player(Engine& e, const Text& name);
void net_session_value_set(Engine& e, int i, double v);
void net_session_flag_set(Engine& e, int i, bool on);
void net_max_players_set(Engine& e, double v);
void net_send(Engine& e, const double* to);
double net_receive(Engine& e);
void net_append(Engine& e, const void* bytes, size_t n);
double net_read_number(Engine& e);
Text net_read_text(Engine& e);
bool net_read_logic(Engine& e);
double net_read_byte(Engine& e);
Text net_address_text(Engine& e);
// Counters and the transport's service, every tick.
void net_tick(Engine& e);
// The end of the run: the own player, the session and the transport go.
void net_cleanup(Engine& e);

// The family's rules: command, number, logic and text categories.
std::span<const RuleSet> net_rules();

}  // namespace velmo
