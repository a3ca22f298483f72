// Any bytes as a network packet: parsing must stay inside the input and respect the
// limits, and whatever parses must encode back to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/net_wire.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // An exact-size copy, so that any read past the end is caught.
  std::vector<uint8_t> bytes(data, data + size);
  velmo::WirePacket p;
  if (!velmo::parse_packet(bytes.data(), bytes.size(), p)) return 0;
  if (p.members.size() > velmo::kNetMaxMembers || p.players.size() > velmo::kNetMaxPlayers ||
      p.payload.size() > velmo::kNetMaxMessage || p.name.size() > velmo::kNetMaxName)
    std::abort();
  if (velmo::encode_packet(p) != bytes) std::abort();
  return 0;
}
