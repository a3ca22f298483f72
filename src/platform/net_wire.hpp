// The wire format of network games (docs/network.md): every packet starts with the bytes
// 'V' 'N', the format version and the packet kind; integers are little-endian. Parsing
// checks every length against the packet's size and the transport's limits; a packet that
// does not parse is dropped by the caller and counted.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/network.hpp"

namespace velmo {

inline constexpr uint8_t kWireVersion = 1;
inline constexpr size_t kWireHeader = 4;

enum class WireKind : uint8_t {
  // discovery datagrams (plain UDP)
  query = 1,
  announce = 2,
  // member to host (reliable, in order)
  hello = 10,
  create_player = 11,
  destroy_player = 12,
  rename_player = 13,
  set_player_data = 14,
  send = 16,
  bye = 17,
  // host to member
  welcome = 20,
  state = 21,
  deliver = 22,
  host_leaving = 23,
  refused = 24,
};

struct WireMember {
  uint32_t id = 0;
  uint32_t ipv4 = 0;  // network byte order, as the host saw it
  uint16_t port = 0;  // where the member accepts connections (after a host migration)
  uint32_t acked = 0;  // the member's last request the host has applied
};

struct WirePlayer {
  uint32_t id = 0;
  uint32_t owner = 0;  // member id
  NetPlayerData data{};
  std::string name;
};

// One decoded packet; the fields its kind uses are set, the others keep their defaults.
struct WirePacket {
  WireKind kind = WireKind::query;
  NetAppId app{};
  NetInstance instance{};
  uint32_t nonce = 0;
  uint16_t port = 0;
  uint32_t member = 0;    // hello: member id to rejoin (0: new); welcome: the new member's id
  uint32_t seq = 0;       // member requests
  uint32_t player = 0;    // player id (requests); sender (send, deliver)
  uint32_t to = 0;        // 0: everybody
  uint16_t player_count = 0;
  uint8_t reason = 0;
  NetSessionDesc desc;
  NetPlayerData data{};
  std::string name;
  std::vector<uint8_t> payload;
  // state
  uint32_t host_member = 0;
  uint32_t next_member = 0;
  std::vector<WireMember> members;
  std::vector<WirePlayer> players;
};

// The number a player holds in the settled table every program of the session builds:
// the number in its player data when it lies in 0 ... kNetMaxPlayerNumber and no player
// with a smaller id claims it too; -1 otherwise (also for a player not in the list).
int32_t settled_player_number(const std::vector<WirePlayer>& players, uint32_t id);

// The member id the host gives the next member: `next` when it is free, else the next
// free one after it, counting 1 ... kNetMaxMemberId round and round (ids of members still
// listed are skipped), so a session never runs out of them. 0 when all are taken.
uint32_t next_member_id(uint32_t next, const std::vector<WireMember>& members);

// False for anything that is not one whole, well-formed packet of a known kind.
bool parse_packet(const uint8_t* bytes, size_t n, WirePacket& out);
std::vector<uint8_t> encode_packet(const WirePacket& p);

}  // namespace velmo
