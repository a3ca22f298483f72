// The network transport that network games use: connections, sessions with a
// description (a maximum player count and four 32-bit user values), named players with
// 4 bytes of player data, directed and broadcast messages, and the notices that tell a
// member what changed. Everything is polled from the main thread; no call blocks for
// long (joining waits for the host's answer, at most a couple of seconds).
//
// The backend (src/platform/enet/) speaks the wire format of docs/network.md.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace velmo {

using NetAppId = std::array<uint8_t, 16>;
using NetInstance = std::array<uint8_t, 16>;
using NetPlayerData = std::array<uint8_t, 4>;

struct NetSessionDesc {
  uint32_t max_players = 0;  // 0: no limit (the transport's ceiling still holds)
  uint32_t user[4] = {};
  bool operator==(const NetSessionDesc&) const = default;
};

struct NetSessionInfo {
  std::string name;
  NetInstance instance{};
  NetSessionDesc desc;
};

struct NetPlayerInfo {
  uint32_t id = 0;  // unique in the session; later players have larger ids
  std::string name;
  NetPlayerData data{};
};

enum class NetEventKind : uint8_t {
  none,
  message,           // a player message for the own player: `from`, `bytes`
  player_created,
  player_destroyed,
  player_renamed,
  player_data,
  desc_changed,
  host_migrated,     // this program is now the host
  session_lost,
};

struct NetEvent {
  NetEventKind kind = NetEventKind::none;
  uint32_t from = 0;
  std::vector<uint8_t> bytes;
};

enum class NetEnumResult : uint8_t { ok, connecting, failed };

// What the transport dropped, for tests and measurements.
struct NetCounters {
  uint64_t malformed = 0;  // too short, too long, unknown kind or version, bad lengths
  uint64_t refused = 0;    // well formed but not allowed (a member changing what only the host may)
  uint64_t spoofed = 0;    // a message whose sender is not the sending member's player
  uint64_t overflow = 0;   // received messages dropped because the queue was full
  uint64_t knocks = 0;     // connection requests and discovery queries over the rate limit of their address
  uint64_t unfinished = 0; // connections dropped before they were finished (timed out or pushed out)
};

// Limits of the transport (documented in docs/network.md).
inline constexpr uint32_t kNetMaxMessage = 65536;      // bytes of one player message
inline constexpr uint32_t kNetMaxPlayers = 64;         // players in one session, whatever the session says
inline constexpr uint32_t kNetMaxMembers = 64;         // programs in one session
inline constexpr uint32_t kNetMaxSessionsListed = 64;
inline constexpr uint32_t kNetMaxName = 255;           // bytes of a session or player name
inline constexpr uint32_t kNetMaxQueued = 4096;        // received events waiting for the program
inline constexpr int32_t kNetMaxPlayerNumber = 1023;   // larger numbers in player data are not listed
inline constexpr uint32_t kNetMaxMemberId = 0xFFFF;    // player ids are member id << 16 | counter
// Connections that have not finished (the transport's handshake and the greeting): they
// are dropped after kNetUnfinishedMs, at most kNetMaxUnfinished are kept (at most
// kNetUnfinishedPerAddress from one address; the oldest makes room for a new one), and
// each address may ask for kNetConnectBurst connections at once and kNetConnectsPerSecond
// after that. The transport has room for kNetMaxMembers + kNetMaxUnfinished connections.
inline constexpr int kNetUnfinishedMs = 2000;
inline constexpr uint32_t kNetMaxUnfinished = 64;
inline constexpr uint32_t kNetUnfinishedPerAddress = 8;
inline constexpr int kNetConnectBurst = 16;
inline constexpr int kNetConnectsPerSecond = 8;
// A host reads up to kNetQueriesPerPoll discovery queries each time it is serviced and
// answers each address kNetAnswerBurst at once and kNetAnswersPerSecond after that (a
// lister asks five times a second).
inline constexpr int kNetQueriesPerPoll = 1024;
inline constexpr int kNetAnswerBurst = 64;
inline constexpr int kNetAnswersPerSecond = 64;

struct NetConfig {
  bool loopback_only = false;              // discovery and sessions on 127.0.0.1 only
  uint16_t discovery_port = 47810;         // first of kNetDiscoverySlots ports
  uint16_t game_port = 0;                  // 0: any free port
  std::vector<std::string> hosts;          // asked directly, for networks where broadcast does not pass
  int join_timeout_ms = 2000;
  int migration_window_ms = 3000;
};
inline constexpr int kNetDiscoverySlots = 16;

struct NetTransport {
  void* self = nullptr;
  // The connection names; the index selects one for init_connection.
  std::vector<std::string> (*connections)(void* self) = nullptr;
  bool (*init_connection)(void* self, int index) = nullptr;
  // Asks the network for sessions of `app` and gives those that answered lately; the
  // open session is listed too.
  NetEnumResult (*enum_sessions)(void* self, const NetAppId& app, std::vector<NetSessionInfo>& out) = nullptr;
  // Joins a listed session; fills its description.
  bool (*join)(void* self, const NetAppId& app, const NetInstance& instance, NetSessionDesc& desc) = nullptr;
  // Creates and hosts a session (host migration allowed).
  bool (*create)(void* self, const NetAppId& app, const std::string& name, const NetSessionDesc& desc) = nullptr;
  void (*close)(void* self) = nullptr;  // leaves the open session
  bool (*get_desc)(void* self, NetSessionDesc& out) = nullptr;
  bool (*set_desc)(void* self, const NetSessionDesc& desc) = nullptr;  // host only
  bool (*players)(void* self, std::vector<NetPlayerInfo>& out) = nullptr;
  bool (*create_player)(void* self, const std::string& name, const NetPlayerData& data, uint32_t& id) = nullptr;
  void (*destroy_player)(void* self, uint32_t id) = nullptr;
  bool (*rename_player)(void* self, uint32_t id, const std::string& name) = nullptr;
  bool (*set_player_data)(void* self, uint32_t id, const NetPlayerData& data) = nullptr;
  // From an own player to another (to = 0: everybody else), guaranteed and in order.
  bool (*send)(void* self, uint32_t from, uint32_t to, const uint8_t* bytes, size_t n) = nullptr;
  // The next event for the own player; false when there is none.
  bool (*receive)(void* self, NetEvent& out) = nullptr;
  // Services the network: acknowledgements, relaying, discovery answers. Called every tick.
  void (*poll)(void* self) = nullptr;
  NetCounters (*counters)(void* self) = nullptr;
  void (*release)(void* self) = nullptr;  // closes everything and frees the transport
};

// The ENet backend, from the module velmo-enet.so opened on first use; false when it cannot
// start (no module, no sockets).
bool open_enet_transport(const NetConfig& config, NetTransport& out);

// The table of that module.
struct NetworkBackendTable {
  bool (*open_transport)(const NetConfig& config, NetTransport& out);
};

// The first non-loopback IPv4 address of the machine's interfaces, "0.0.0.0" without one.
std::string first_ipv4_address();

}  // namespace velmo
