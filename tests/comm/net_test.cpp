// Network games: the wire format's checks, the model's pure rules, and two transports
// talking over loopback inside one process.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

#include "comm/net.hpp"
#include "platform/net_wire.hpp"
#include "runtime/little_endian.hpp"

namespace velmo {
namespace {

// Gives one packet for each listed kind, all copied from the same fully filled p. Other tests pick
// packets by position, 7 for send, 9 for welcome and 10 for state, so a kind added in the middle
// of the list would shift those indexes.
std::vector<WirePacket> sample_packets() {
  std::vector<WirePacket> v;
  WirePacket p;
  p.app[0] = 'V';
  p.instance[3] = 9;
  p.name = "Match";
  p.desc = {4, {1, 2, 3, 0x40004000}};
  p.data = {1, 0, 0, 0};
  p.payload = {0, 0, 1, 2, 3};
  p.members = {{1, 0x0100007F, 4000, 3}, {2, 0x0100007F, 4001, 0}};
  // The second player has an empty name, so the round trip also covers a string of length zero.
  p.players = {{0x10001, 1, {0, 0, 0, 0}, "Kid"}, {0x20001, 2, {1, 0, 0, 0}, ""}};
  for (WireKind k : {WireKind::query, WireKind::announce, WireKind::hello, WireKind::create_player, WireKind::destroy_player,
                     WireKind::rename_player, WireKind::set_player_data, WireKind::send, WireKind::bye, WireKind::welcome,
                     WireKind::state, WireKind::deliver, WireKind::host_leaving, WireKind::refused}) {
    p.kind = k;
    v.push_back(p);
  }
  return v;
}

TEST(NetWire, EveryKindRoundTripsAndEveryShortenedOrLengthenedPacketIsRefused) {
  for (const WirePacket& p : sample_packets()) {
    const std::vector<uint8_t> bytes = encode_packet(p);
    WirePacket back;
    ASSERT_TRUE(parse_packet(bytes.data(), bytes.size(), back)) << int(p.kind);
    // Encoded bytes are compared instead of structs, because p is filled with fields that its kind
    // may not carry and that parsing then cannot give back.
    EXPECT_EQ(encode_packet(back), bytes);
    // Messages take the rest of the packet; everything else must end where it ends.
    const bool open_ended = p.kind == WireKind::send || p.kind == WireKind::deliver;
    // Tries each shorter length from zero up. For send and deliver only cuts inside the header or
    // the 8 bytes after it must fail; a later cut leaves a valid packet with a shorter message.
    for (size_t n = 0; n < bytes.size(); ++n)
      if (!open_ended || n < kWireHeader + 8) {
        EXPECT_FALSE(parse_packet(bytes.data(), n, back)) << int(p.kind) << " " << n;
      }
    std::vector<uint8_t> longer = bytes;
    longer.push_back(0);
    EXPECT_EQ(parse_packet(longer.data(), longer.size(), back), open_ended) << int(p.kind);
  }
}

TEST(NetWire, WrongHeadersCountsAndSizesAreRefused) {
  std::vector<uint8_t> state = encode_packet(sample_packets()[10]);
  WirePacket out;
  for (int i = 0; i < 3; ++i) {
    std::vector<uint8_t> bad = state;
    bad[size_t(i)] ^= 0x20;  // magic or version
    EXPECT_FALSE(parse_packet(bad.data(), bad.size(), out));
  }
  std::vector<uint8_t> unknown = state;
  // Byte 3 is the packet's kind, and 99 belongs to none of them.
  unknown[3] = 99;
  EXPECT_FALSE(parse_packet(unknown.data(), unknown.size(), out));
  // A member count above the ceiling is refused before anything is read.
  std::vector<uint8_t> many = state;
  many[kWireHeader + 28] = uint8_t(kNetMaxMembers + 1);
  EXPECT_FALSE(parse_packet(many.data(), many.size(), out));
  // A name length running past the end.
  WirePacket w = sample_packets()[9];
  std::vector<uint8_t> welcome = encode_packet(w);
  welcome[kWireHeader + 20] = 200;
  EXPECT_FALSE(parse_packet(welcome.data(), welcome.size(), out));
  // A message larger than the limit.
  WirePacket big = sample_packets()[7];
  std::vector<uint8_t> bytes = encode_packet(big);
  // The resize pads the message with zeros to one byte over the limit. Cutting that byte off again
  // makes the same packet acceptable, so kNetMaxMessage itself is still allowed.
  bytes.resize(kWireHeader + 8 + kNetMaxMessage + 1);
  EXPECT_FALSE(parse_packet(bytes.data(), bytes.size(), out));
  bytes.resize(kWireHeader + 8 + kNetMaxMessage);
  EXPECT_TRUE(parse_packet(bytes.data(), bytes.size(), out));
}

TEST(NetModel, ApplicationIdentifierAddsTheCaptionCyclically) {
  const NetAppId a = net_app_id("");
  EXPECT_EQ(std::string(a.begin(), a.begin() + 4), "Velm");
  for (int i = 4; i < 10; ++i) EXPECT_EQ(a[size_t(i)], 0);
  // The caption has nine bytes and is added into bytes 4 to 9. A to F fill the six places, then G,
  // H and 0xFF wrap round to bytes 4, 5 and 6. Sums are kept to eight bits, so 'C' + 0xFF gives
  // 0x42.
  const NetAppId b = net_app_id("ABCDEFGH\xFF");
  EXPECT_EQ(b[4], uint8_t('A' + 'G'));
  EXPECT_EQ(b[5], uint8_t('B' + 'H'));
  EXPECT_EQ(b[6], uint8_t('C' + 0xFF));
  EXPECT_EQ(b[9], 'F');
  EXPECT_TRUE(std::equal(a.begin() + 10, a.end(), b.begin() + 10));
}

TEST(NetModel, NamesAreMadeUnique) {
  struct Case {
    const char* name;
    std::vector<const char*> taken;
    const char* want;
  } cases[] = {
      {"Name", {}, "Name"},
      {"Name", {"Name"}, "Name 2"},
      {"Name 7", {"Name"}, "Name 2"},
      {"Name\t12 ", {}, "Name"},
      {"Name", {"Name", "Name 2", "Name 4"}, "Name 3"},
      {"", {}, "#"},
      {"42", {"#"}, "# 2"},
  };
  // A trailing number and the blanks around it are removed before the lookup, so "Name 7" becomes
  // "Name" and, with that taken, "Name 2". Numbering starts at 2 and takes the first gap: 2 and 4
  // in use give 3. A name with nothing left, such as "42", becomes "#".
  for (const Case& c : cases) {
    std::vector<Text> taken;
    for (const char* t : c.taken) taken.push_back(Text::from_cstr(t));
    EXPECT_EQ(std::string(net_unique_name(Text::from_cstr(c.name), taken).view()), c.want) << c.name;
  }
}

TEST(NetModel, SessionValuesAreClampedHalvesThatKeepTheirFlags) {
  // Each user word holds two 16-bit halves, the even index in the low one. A half is a flag in its
  // top bit and the value plus 16384 in the other 15, which gives the range -16384 to 16383. The
  // initial word must read as zero with no flags.
  NetSessionDesc d{0, {kNetInitialUser, kNetInitialUser, kNetInitialUser, kNetInitialUser}};
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(net_value(d, i), 0);
    EXPECT_FALSE(net_flag(d, i));
  }
  net_set_flag(d, 1, true);
  net_set_value(d, 1, 20000);
  EXPECT_EQ(net_value(d, 1), 16383);
  EXPECT_TRUE(net_flag(d, 1));
  net_set_value(d, 0, -20000);
  EXPECT_EQ(net_value(d, 0), -16384);
  net_set_value(d, 7, 2.5);
  EXPECT_EQ(net_value(d, 7), 2);
  // NaN needs a case of its own, since converting it to an integer is undefined in C++.
  net_set_value(d, 6, std::nan(""));
  EXPECT_EQ(net_value(d, 6), 0);
  EXPECT_EQ(d.user[0], 0xFFFF0000u);  // half 0: -16384 + 16384, half 1: the flag and 16383 + 16384
  EXPECT_EQ(d.user[3] >> 16, 16386u);
  net_set_flag(d, 1, false);
  EXPECT_EQ(net_value(d, 1), 16383);
}

TEST(NetModel, ConnectionsAreSelectedByNameOrWord) {
  std::vector<Text> names = {Text::from_cstr("Serial link"), Text::from_cstr("TCP/IP (UDP, local network)")};
  struct Case {
    const char* wanted;
    int32_t want;
  } cases[] = {{"TCP/IP (UDP, local network)", 1}, {"tcp", 1}, {"my Tcp thing", 1}, {"IPX", -1},
               {"modem", -1},  {"serial", 0},     {"SERIOVA", 0},     {"nothing", -1}};
  // Letter case is ignored, and the wanted text need not occur in the connection's name: "my Tcp
  // thing" finds entry 1 and "SERIOVA" entry 0. A result of -1 means no match.
  for (const Case& c : cases) EXPECT_EQ(net_match_connection(names, Text::from_cstr(c.wanted)), c.want) << c.wanted;
  // Only our connection exists: "IPX", "MODEM" and "SERIAL" select nothing.
  std::vector<Text> ours = {Text::from_cstr("TCP/IP (UDP, local network)")};
  EXPECT_EQ(net_match_connection(ours, Text::from_cstr("serial")), -1);
  EXPECT_EQ(net_match_connection(ours, Text::from_cstr("Internet TCP")), 0);
}

// ---- two transports in one process, over loopback ----

struct Pair {
  // Both ends live in one process and are given the same discovery port on loopback, which is how
  // the member finds the host.
  NetTransport host, member;
  NetAppId app = net_app_id("transport test");
  uint16_t port = 0;

  static uint16_t free_base() {
    // The starting port depends on the process id, so test processes running side by side tend to
    // get different blocks of 16. Process 1234 starts at 30000 + 234 * 16 = 33744, and a taken
    // port moves the search on by 16.
    for (uint16_t base = uint16_t(30000 + (getpid() % 1000) * 16);; base = uint16_t(base + 16)) {
      int fd = socket(AF_INET, SOCK_DGRAM, 0);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      a.sin_port = htons(base);
      const bool ok = bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
      // The probe socket is closed whether or not the bind worked: the transport has to bind the
      // port itself, and a failed round must not leave a descriptor behind.
      close(fd);
      if (ok) return base;
    }
  }
  Pair() {
    NetConfig c;
    c.loopback_only = true;
    c.discovery_port = port = free_base();
    // EXPECT is used here because gtest's fatal assertions cannot be used in a constructor.
    EXPECT_TRUE(open_enet_transport(c, host));
    EXPECT_TRUE(open_enet_transport(c, member));
    EXPECT_TRUE(host.init_connection(host.self, 0));
    EXPECT_TRUE(member.init_connection(member.self, 0));
  }
  ~Pair() {
    member.release(member.self);
    host.release(host.self);
  }
  void poll_both() {
    host.poll(host.self);
    member.poll(member.self);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  template <class F>
  bool until(F done) {
    // The condition is tested before the first poll, so something already true costs no wait. With
    // 2 ms of sleep per round, 1500 rounds give up after about three seconds.
    for (int i = 0; i < 1500; ++i) {
      if (done()) return true;
      poll_both();
    }
    return false;
  }
  // Member's next message event, skipping notices.
  bool next_message(NetTransport& t, NetEvent& ev) {
    // Events that are not messages are taken off the queue and lost, so a test that needs one of
    // them must read it before calling this.
    return until([&] {
      while (t.receive(t.self, ev))
        if (ev.kind == NetEventKind::message) return true;
      return false;
    });
  }
};

// The first two bytes are the sender's number in little-endian order, here 0 for the host's player
// and 1 for the member's, and the third tells messages apart. Callers pass data() of the
// temporary, which lives until the send call has returned.
std::vector<uint8_t> message(int16_t number, uint8_t item) {
  std::vector<uint8_t> m(3);
  write_u16(m.data(), uint16_t(number));
  m[2] = item;
  return m;
}

TEST(NetTransport, HostRelaysChecksSendersAndKeepsTheDescription) {
  Pair p;
  NetSessionDesc desc{0, {kNetInitialUser, 7, 0, 0}};
  ASSERT_TRUE(p.host.create(p.host.self, p.app, "Test", desc));
  uint32_t host_player = 0, member_player = 0;
  ASSERT_TRUE(p.host.create_player(p.host.self, "Host", {0, 0, 0, 0}, host_player));

  std::vector<NetSessionInfo> found;
  ASSERT_TRUE(p.until([&] {
    // Answers come in through polling, so the search is repeated on each round until the list has
    // an entry.
    p.member.enum_sessions(p.member.self, p.app, found);
    return !found.empty();
  }));
  EXPECT_EQ(found[0].name, "Test");
  EXPECT_EQ(found[0].desc.user[1], 7u);
  // Another program's identifier sees nothing.
  NetAppId other = p.app;
  other[4] ^= 1;
  std::vector<NetSessionInfo> none;
  // An absence cannot be waited for, so the wrong identifier gets a fixed 50 rounds, at least 100
  // ms, in which an answer could show up.
  for (int i = 0; i < 50; ++i) {
    p.member.enum_sessions(p.member.self, other, none);
    p.poll_both();
  }
  EXPECT_TRUE(none.empty());
  ASSERT_TRUE(p.until([&] {
    p.member.enum_sessions(p.member.self, p.app, found);
    return !found.empty();
  }));

  // Joining waits for the host's answer; the host answers from a thread of its own here.
  NetSessionDesc joined;
  std::atomic<bool> joining = true;
  std::thread host_side([&] {
    while (joining) {
      p.host.poll(p.host.self);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  const bool ok = p.member.join(p.member.self, p.app, found[0].instance, joined);
  // The thread is stopped and joined before ASSERT_TRUE(ok), because a failed ASSERT returns from
  // the test and destroying a std::thread that is still joinable ends the process.
  joining = false;
  host_side.join();
  ASSERT_TRUE(ok);
  EXPECT_EQ(joined, desc);
  // Messages are for players: a member without one gets none, not even later.
  ASSERT_TRUE(p.host.send(p.host.self, host_player, 0, message(0, 9).data(), 3));
  // These rounds let message 9 travel while the member still has no player. Without them it could
  // arrive after create_player, and the later check that message 4 comes first would prove
  // nothing.
  for (int i = 0; i < 100; ++i) p.poll_both();
  ASSERT_TRUE(p.member.create_player(p.member.self, "Guest", {1, 0, 0, 0}, member_player));
  EXPECT_GT(member_player, host_player);
  std::vector<NetPlayerInfo> players;
  ASSERT_TRUE(p.until([&] {
    p.host.players(p.host.self, players);
    return players.size() == 2;
  }));

  // Only the host changes the description; members see the change.
  EXPECT_FALSE(p.member.set_desc(p.member.self, NetSessionDesc{3, {1, 1, 1, 1}}));
  NetSessionDesc d2 = desc;
  d2.user[0] = 0x40008000;
  ASSERT_TRUE(p.host.set_desc(p.host.self, d2));
  NetSessionDesc seen;
  ASSERT_TRUE(p.until([&] { return p.member.get_desc(p.member.self, seen) && seen == d2; }));
  // A member cannot rename or renumber the host's player.
  EXPECT_FALSE(p.member.set_player_data(p.member.self, host_player, {5, 0, 0, 0}));
  EXPECT_FALSE(p.member.rename_player(p.member.self, host_player, "Mine"));

  // A message whose first bytes claim another sender is dropped and counted; the true one
  // arrives.
  ASSERT_TRUE(p.member.send(p.member.self, member_player, host_player, message(0, 1).data(), 3));
  ASSERT_TRUE(p.member.send(p.member.self, member_player, 0, message(1, 2).data(), 3));
  NetEvent ev;
  ASSERT_TRUE(p.next_message(p.host, ev));
  EXPECT_EQ(ev.from, member_player);
  EXPECT_EQ(ev.bytes, message(1, 2));
  EXPECT_EQ(p.host.counters(p.host.self).spoofed, 1u);
  // Sending from a player that is not one's own is refused before it leaves.
  EXPECT_FALSE(p.host.send(p.host.self, member_player, 0, message(1, 3).data(), 3));

  // Host to member, directed; the message sent before the member had a player never
  // shows.
  ASSERT_TRUE(p.host.send(p.host.self, host_player, member_player, message(0, 4).data(), 3));
  ASSERT_TRUE(p.next_message(p.member, ev));
  EXPECT_EQ(ev.bytes, message(0, 4));

  // Garbage at the discovery port is dropped and counted.
  int fd = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(p.port);
  // The hex escape ends at the s, which is no hex digit. sizeof counts the closing zero too, so
  // ten bytes are sent.
  const char junk[] = "VN\x01\x01short";
  sendto(fd, junk, sizeof junk, 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
  close(fd);
  EXPECT_TRUE(p.until([&] { return p.host.counters(p.host.self).malformed >= 1; }));

  // The host leaves: the member takes over and hosts alone.
  p.host.close(p.host.self);
  bool migrated = false;
  // The lambda empties the member's queue on each round and keeps the finding in migrated, because
  // the event itself is gone once it has been read.
  ASSERT_TRUE(p.until([&] {
    while (p.member.receive(p.member.self, ev)) migrated = migrated || ev.kind == NetEventKind::host_migrated;
    return migrated;
  }));
  ASSERT_TRUE(p.member.players(p.member.self, players));
  ASSERT_EQ(players.size(), 1u);
  EXPECT_EQ(players[0].id, member_player);
  // The same call was refused while this side was a member; that it now succeeds shows the change
  // of role.
  EXPECT_TRUE(p.member.set_desc(p.member.self, desc));
}

}  // namespace
}  // namespace velmo
