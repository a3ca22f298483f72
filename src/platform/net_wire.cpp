// Encoding and checked decoding of network packets. The reader never reads past the
// packet: every field is taken through a bounds check, every count and length is checked
// against the limits before anything is allocated, and a packet must end exactly where
// its last field ends.
#include "platform/net_wire.hpp"

#include "runtime/little_endian.hpp"

namespace velmo {
namespace {

// Failure is sticky: once a read does not fit, ok_ stays false, later integer reads give 0 and the
// other reads store nothing. The caller can therefore read a whole run of fields and test the
// outcome once at the end. The reader only borrows the bytes, so they must outlive it.
class Reader {
 public:
  Reader(const uint8_t* p, size_t n) : p_(p), n_(n) {}
  bool ok() const { return ok_; }
  bool at_end() const { return ok_ && pos_ == n_; }
  size_t left() const { return ok_ ? n_ - pos_ : 0; }
  // take has already moved pos_ past the field, so the value lies just behind it: a u32 at offset
  // 0 moves pos_ to 4 and is read from pos_ - 4.
  uint8_t u8() { return take(1) ? p_[pos_ - 1] : 0; }
  uint16_t u16() { return take(2) ? read_u16(p_ + pos_ - 2) : 0; }
  uint32_t u32() { return take(4) ? read_u32(p_ + pos_ - 4) : 0; }
  template <size_t N>
  void bytes(std::array<uint8_t, N>& out) {
    if (take(N)) std::memcpy(out.data(), p_ + pos_ - N, N);
  }
  // A name: one length byte, then that many bytes.
  void name(std::string& out) {
    // If the length byte itself is missing, len is 0, and take(0) still returns false because ok_
    // is already down.
    const size_t len = u8();
    if (len > kNetMaxName || !take(len)) {
      ok_ = false;
      return;
    }
    out.assign(reinterpret_cast<const char*>(p_ + pos_ - len), len);
  }
  void desc(NetSessionDesc& d) {
    d.max_players = u32();
    for (uint32_t& u : d.user) u = u32();
  }
  // The rest of the packet, at most `max` bytes.
  void rest(std::vector<uint8_t>& out, size_t max) {
    const size_t len = left();
    // ok_ needs its own test, since left() gives 0 after a failure and would pass for an empty
    // rest.
    if (!ok_ || len > max) {
      ok_ = false;
      return;
    }
    out.assign(p_ + pos_, p_ + pos_ + len);
    pos_ = n_;
  }
  void fail() { ok_ = false; }

 private:
  bool take(size_t k) {
    // pos_ never exceeds n_, so n_ - pos_ cannot wrap; comparing pos_ + k with n_ could overflow
    // for a huge k.
    if (!ok_ || k > n_ - pos_) {
      ok_ = false;
      return false;
    }
    pos_ += k;
    return true;
  }
  const uint8_t* p_;
  size_t n_;
  size_t pos_ = 0;
  bool ok_ = true;
};

void put_name(std::vector<uint8_t>& o, const std::string& s) {
  // A longer name is cut to the limit without notice, which keeps its length within the single
  // byte that name() reads back.
  const size_t len = s.size() < kNetMaxName ? s.size() : kNetMaxName;
  o.push_back(uint8_t(len));
  o.insert(o.end(), s.begin(), s.begin() + ptrdiff_t(len));
}
void put_desc(std::vector<uint8_t>& o, const NetSessionDesc& d) {
  append_u32(o, d.max_players);
  for (uint32_t u : d.user) append_u32(o, u);
}
template <size_t N>
void put_bytes(std::vector<uint8_t>& o, const std::array<uint8_t, N>& a) {
  o.insert(o.end(), a.begin(), a.end());
}

}  // namespace

bool parse_packet(const uint8_t* bytes, size_t n, WirePacket& out) {
  // Clears what an earlier packet left in `out`. When parsing fails later on, `out` may hold some
  // of the fields, so use it only after a true result.
  out = WirePacket{};
  if (bytes == nullptr || n < kWireHeader) return false;
  if (bytes[0] != 'V' || bytes[1] != 'N' || bytes[2] != kWireVersion) return false;
  // The byte may hold a value with no enumerator; the switch's default turns those away.
  out.kind = WireKind(bytes[3]);
  Reader r(bytes + kWireHeader, n - kWireHeader);
  switch (out.kind) {
    case WireKind::query:
      r.bytes(out.app);
      out.nonce = r.u32();
      break;
    case WireKind::announce:
      r.bytes(out.app);
      r.bytes(out.instance);
      out.port = r.u16();
      r.desc(out.desc);
      out.player_count = r.u16();
      r.name(out.name);
      break;
    case WireKind::hello:
      r.bytes(out.app);
      r.bytes(out.instance);
      out.port = r.u16();
      out.member = r.u32();
      break;
    case WireKind::create_player:
      out.seq = r.u32();
      out.player = r.u32();
      r.bytes(out.data);
      r.name(out.name);
      break;
    case WireKind::destroy_player:
      out.seq = r.u32();
      out.player = r.u32();
      break;
    case WireKind::rename_player:
      out.seq = r.u32();
      out.player = r.u32();
      r.name(out.name);
      break;
    case WireKind::set_player_data:
      out.seq = r.u32();
      out.player = r.u32();
      r.bytes(out.data);
      break;
    case WireKind::send:
    case WireKind::deliver:
      out.player = r.u32();
      out.to = r.u32();
      // The payload carries no length of its own: it runs to the end of the packet and may be
      // empty, so it has to be the last field.
      r.rest(out.payload, kNetMaxMessage);
      break;
    case WireKind::bye:
    case WireKind::host_leaving:
      break;
    case WireKind::welcome:
      out.member = r.u32();
      r.bytes(out.instance);
      r.name(out.name);
      break;
    case WireKind::refused:
      out.reason = r.u8();
      break;
    case WireKind::state: {
      r.desc(out.desc);
      out.host_member = r.u32();
      out.next_member = r.u32();
      const uint32_t members = r.u8();
      // The count byte can say up to 255, so it is held to the limit before the list grows. A
      // count that could not be read is 0, which skips the loop and leaves the final at_end to
      // reject the packet.
      if (members > kNetMaxMembers) return false;
      // Testing ok() stops the loop at the first entry that is cut short, instead of adding zeroed
      // entries up to the claimed count.
      for (uint32_t i = 0; i < members && r.ok(); ++i) {
        WireMember m;
        m.id = r.u32();
        m.ipv4 = r.u32();
        m.port = r.u16();
        m.acked = r.u32();
        out.members.push_back(m);
      }
      const uint32_t players = r.u8();
      if (players > kNetMaxPlayers) return false;
      for (uint32_t i = 0; i < players && r.ok(); ++i) {
        WirePlayer p;
        p.id = r.u32();
        p.owner = r.u32();
        r.bytes(p.data);
        r.name(p.name);
        out.players.push_back(std::move(p));
      }
      break;
    }
    default:
      return false;
  }
  // Catches both a failed read and leftover bytes: a bye with one byte after its header is
  // rejected.
  return r.at_end();
}

// Each case must write its fields in the order and widths parse_packet reads them, so change the
// two together. Names, payloads and lists over their limits are cut, not reported, because the
// parser would refuse the whole packet.
std::vector<uint8_t> encode_packet(const WirePacket& p) {
  std::vector<uint8_t> o;
  o.reserve(64);  // a packet grows from its header; reserved so that g++ sees the room
  for (uint8_t b : {uint8_t('V'), uint8_t('N'), kWireVersion, uint8_t(p.kind)}) o.push_back(b);
  switch (p.kind) {
    case WireKind::query:
      put_bytes(o, p.app);
      append_u32(o, p.nonce);
      break;
    case WireKind::announce:
      put_bytes(o, p.app);
      put_bytes(o, p.instance);
      append_u16(o, p.port);
      put_desc(o, p.desc);
      append_u16(o, p.player_count);
      put_name(o, p.name);
      break;
    case WireKind::hello:
      put_bytes(o, p.app);
      put_bytes(o, p.instance);
      append_u16(o, p.port);
      append_u32(o, p.member);
      break;
    case WireKind::create_player:
      append_u32(o, p.seq);
      append_u32(o, p.player);
      put_bytes(o, p.data);
      put_name(o, p.name);
      break;
    case WireKind::destroy_player:
      append_u32(o, p.seq);
      append_u32(o, p.player);
      break;
    case WireKind::rename_player:
      append_u32(o, p.seq);
      append_u32(o, p.player);
      put_name(o, p.name);
      break;
    case WireKind::set_player_data:
      append_u32(o, p.seq);
      append_u32(o, p.player);
      put_bytes(o, p.data);
      break;
    case WireKind::send:
    case WireKind::deliver: {
      append_u32(o, p.player);
      append_u32(o, p.to);
      // Bytes beyond the limit are dropped silently, so a sender that must not lose data has to
      // check the size beforehand.
      const size_t len = p.payload.size() < kNetMaxMessage ? p.payload.size() : kNetMaxMessage;
      o.insert(o.end(), p.payload.begin(), p.payload.begin() + ptrdiff_t(len));
      break;
    }
    case WireKind::bye:
    case WireKind::host_leaving:
      break;
    case WireKind::welcome:
      append_u32(o, p.member);
      put_bytes(o, p.instance);
      put_name(o, p.name);
      break;
    case WireKind::refused:
      o.push_back(p.reason);
      break;
    case WireKind::state: {
      put_desc(o, p.desc);
      append_u32(o, p.host_member);
      append_u32(o, p.next_member);
      // The clamped number is both the count byte and the loop bound, so the count always matches
      // the entries that follow.
      const size_t members = p.members.size() < kNetMaxMembers ? p.members.size() : kNetMaxMembers;
      o.push_back(uint8_t(members));
      for (size_t i = 0; i < members; ++i) {
        const WireMember& m = p.members[i];
        append_u32(o, m.id);
        append_u32(o, m.ipv4);
        append_u16(o, m.port);
        append_u32(o, m.acked);
      }
      const size_t players = p.players.size() < kNetMaxPlayers ? p.players.size() : kNetMaxPlayers;
      o.push_back(uint8_t(players));
      for (size_t i = 0; i < players; ++i) {
        const WirePlayer& pl = p.players[i];
        append_u32(o, pl.id);
        append_u32(o, pl.owner);
        put_bytes(o, pl.data);
        put_name(o, pl.name);
      }
      break;
    }
  }
  return o;
}

// Example: ids 65537 and 131073 both carry number 5; the first gets 5 and the second -1. The
// outcome depends on ids, not on list order, as long as ids are unique.
int32_t settled_player_number(const std::vector<WirePlayer>& players, uint32_t id) {
  const WirePlayer* me = nullptr;
  for (const WirePlayer& p : players)
    if (p.id == id) me = &p;
  if (me == nullptr) return -1;
  // The four data bytes form one little-endian integer: 5, 0, 0, 0 is 5. With the top bit set it
  // turns negative and is refused below.
  const int32_t number = int32_t(read_u32(me->data.data()));
  if (number < 0 || number > kNetMaxPlayerNumber) return -1;
  for (const WirePlayer& p : players)
    if (p.id < id && int32_t(read_u32(p.data.data())) == number) return -1;
  return number;
}

uint32_t next_member_id(uint32_t next, const std::vector<WireMember>& members) {
  uint32_t id = next;
  // One try for each possible id, so the search ends after a full round even when nothing is free.
  for (uint32_t tries = 0; tries < kNetMaxMemberId; ++tries, ++id) {
    // Wraps before testing: if 65535 is taken, the step to 65536 becomes 1. A `next` of 0 also
    // starts at 1, which keeps 0 free to mean none.
    if (id == 0 || id > kNetMaxMemberId) id = 1;
    bool taken = false;
    for (const WireMember& m : members) taken = taken || m.id == id;
    if (!taken) return id;
  }
  return 0;
}

}  // namespace velmo
