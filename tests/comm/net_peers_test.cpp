// Network games against peers that misbehave: a member that claims another player's
// number, and datagrams that ask to connect and never finish, on loopback inside one
// process. (tests/e2e/net_crowd.py does the same between processes in a network namespace.)
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <random>
#include <thread>

#include "comm/net.hpp"
#include "platform/net_wire.hpp"
#include "runtime/little_endian.hpp"

namespace velmo {
namespace {

NetPlayerData number_data(int32_t n) {
  NetPlayerData d{};
  write_u32(d.data(), uint32_t(n));
  return d;
}

TEST(NetWire, NumbersAreSettledInFavourOfTheSmallerId) {
  const std::vector<WirePlayer> players = {
      {0x20001, 2, number_data(1), "guest"}, {0x10001, 1, number_data(0), "host"},
      {0x30001, 3, number_data(1), "third"}, {0x30002, 3, number_data(-1), "below"},
      {0x40001, 4, number_data(1024), "above"}, {0x40002, 4, number_data(1023), "top"},
  };
  struct Case {
    uint32_t id;
    int32_t want;
  } cases[] = {{0x10001, 0}, {0x20001, 1}, {0x30001, -1}, {0x30002, -1}, {0x40001, -1}, {0x40002, 1023}, {0x50001, -1}};
  for (const Case& c : cases) EXPECT_EQ(settled_player_number(players, c.id), c.want) << std::hex << c.id;
}

TEST(NetWire, MemberIdsStartAgainAfterTheLastAndSkipThoseInUse) {
  auto members = [](std::initializer_list<uint32_t> ids) {
    std::vector<WireMember> v;
    for (uint32_t id : ids) v.push_back(WireMember{id, 0, 0, 0});
    return v;
  };
  struct Case {
    uint32_t next;
    std::vector<WireMember> listed;
    uint32_t want;
  } cases[] = {
      {2, members({1}), 2},
      {5, members({1, 5, 6}), 7},
      {kNetMaxMemberId, members({1}), kNetMaxMemberId},
      {kNetMaxMemberId + 1, members({1, 2}), 3},  // past the last id: round again
      {kNetMaxMemberId, members({kNetMaxMemberId, 1}), 2},
      {0, members({}), 1},
      {0xFFFFFFFF, members({1}), 2},
  };
  for (const Case& c : cases) EXPECT_EQ(next_member_id(c.next, c.listed), c.want) << c.next;
}

// ---- transports of one session in one process ----

uint16_t free_range_base() {
  for (uint16_t base = uint16_t(40000 + (getpid() % 1000) * 16);; base = uint16_t(base + 16)) {
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(base);
    const bool ok = bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    close(fd);
    if (ok) return base;
  }
}

uint16_t free_port() {
  const int fd = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  close(fd);
  return ntohs(a.sin_port);
}

struct Session {
  std::vector<NetTransport> t;  // t[0] hosts
  NetAppId app = net_app_id("hostile peers test");
  NetConfig config;
  NetInstance instance{};

  explicit Session(size_t count, uint16_t host_port = 0) {
    config.loopback_only = true;
    config.discovery_port = free_range_base();
    for (size_t i = 0; i < count; ++i) {
      NetConfig c = config;
      if (i == 0) c.game_port = host_port;
      NetTransport x;
      EXPECT_TRUE(open_enet_transport(c, x));
      EXPECT_TRUE(x.init_connection(x.self, 0));
      t.push_back(x);
    }
  }
  ~Session() {
    for (size_t i = t.size(); i-- > 0;) t[i].release(t[i].self);
  }
  void poll_all() {
    for (NetTransport& x : t) x.poll(x.self);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  bool until(const std::function<bool()>& done) {
    for (int i = 0; i < 1500; ++i) {
      if (done()) return true;
      poll_all();
    }
    return false;
  }
  bool host(const char* name) { return t[0].create(t[0].self, app, name, NetSessionDesc{}); }
  // Member k finds the session and joins it while the host answers from a thread of its own
  // (`also`, if given, runs beside it in that thread).
  bool join(size_t k, const std::function<void()>& also = {}) {
    std::vector<NetSessionInfo> found;
    if (!until([&] {
          t[k].enum_sessions(t[k].self, app, found);
          return !found.empty();
        }))
      return false;
    std::atomic<bool> joining = true;
    std::thread host_side([&] {
      while (joining) {
        t[0].poll(t[0].self);
        if (also) also();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
    NetSessionDesc d;
    const bool ok = t[k].join(t[k].self, app, found[0].instance, d);
    joining = false;
    host_side.join();
    return ok;
  }
  size_t players_seen(size_t k) {
    std::vector<NetPlayerInfo> v;
    t[k].players(t[k].self, v);
    return v.size();
  }
  // Every message event waiting at member k, notices skipped.
  std::vector<NetEvent> messages(size_t k) {
    std::vector<NetEvent> out;
    NetEvent ev;
    while (t[k].receive(t[k].self, ev))
      if (ev.kind == NetEventKind::message) out.push_back(ev);
    return out;
  }
};

std::vector<uint8_t> message(int16_t number, uint8_t item) {
  std::vector<uint8_t> m(3);
  write_u16(m.data(), uint16_t(number));
  m[2] = item;
  return m;
}

TEST(NetTransport, AMemberClaimingAnotherPlayersNumberCannotSpeakAsThatPlayer) {
  Session s(3);
  ASSERT_TRUE(s.host("Forge"));
  uint32_t host_player = 0, guest_player = 0, third_player = 0;
  ASSERT_TRUE(s.t[0].create_player(s.t[0].self, "Host", number_data(0), host_player));
  ASSERT_TRUE(s.join(1));
  ASSERT_TRUE(s.t[1].create_player(s.t[1].self, "Guest", number_data(1), guest_player));
  ASSERT_TRUE(s.join(2));
  ASSERT_TRUE(s.t[2].create_player(s.t[2].self, "Third", number_data(2), third_player));
  ASSERT_TRUE(s.until([&] { return s.players_seen(0) == 3 && s.players_seen(1) == 3 && s.players_seen(2) == 3; }));
  s.messages(0);
  s.messages(1);

  // The third member's player takes the guest's number: the host accepts the data (the
  // guest's smaller id keeps the number), but relays nothing under 1 or 2 from it.
  ASSERT_TRUE(s.t[2].set_player_data(s.t[2].self, third_player, number_data(1)));
  ASSERT_TRUE(s.t[2].send(s.t[2].self, third_player, 0, message(1, 7).data(), 3));
  ASSERT_TRUE(s.t[2].send(s.t[2].self, third_player, host_player, message(1, 8).data(), 3));
  ASSERT_TRUE(s.t[2].send(s.t[2].self, third_player, 0, message(2, 9).data(), 3));
  ASSERT_TRUE(s.until([&] { return s.t[0].counters(s.t[0].self).spoofed == 3; }));
  // The guest still speaks as 1.
  ASSERT_TRUE(s.t[1].send(s.t[1].self, guest_player, 0, message(1, 10).data(), 3));
  std::vector<NetEvent> at_host, at_third;
  ASSERT_TRUE(s.until([&] {
    for (NetEvent& e : s.messages(0)) at_host.push_back(e);
    for (NetEvent& e : s.messages(2)) at_third.push_back(e);
    return !at_host.empty() && !at_third.empty();
  }));
  for (int i = 0; i < 50; ++i) s.poll_all();
  for (NetEvent& e : s.messages(0)) at_host.push_back(e);
  ASSERT_EQ(at_host.size(), 1u);
  EXPECT_EQ(at_host[0].from, guest_player);
  EXPECT_EQ(at_host[0].bytes, message(1, 10));
  ASSERT_EQ(at_third.size(), 1u);
  EXPECT_EQ(at_third[0].bytes, message(1, 10));
  EXPECT_TRUE(s.messages(1).empty());

  // Once it moves to a free number its messages go through again.
  ASSERT_TRUE(s.t[2].set_player_data(s.t[2].self, third_player, number_data(3)));
  ASSERT_TRUE(s.t[2].send(s.t[2].self, third_player, guest_player, message(3, 11).data(), 3));
  std::vector<NetEvent> at_guest;
  ASSERT_TRUE(s.until([&] {
    for (NetEvent& e : s.messages(1)) at_guest.push_back(e);
    return !at_guest.empty();
  }));
  EXPECT_EQ(at_guest[0].from, third_player);
  EXPECT_EQ(at_guest[0].bytes, message(3, 11));
  EXPECT_EQ(s.t[0].counters(s.t[0].self).spoofed, 3u);
  // The host's own program is held to the same table.
  EXPECT_FALSE(s.t[0].send(s.t[0].self, host_player, 0, message(1, 12).data(), 3));
  EXPECT_TRUE(s.t[0].send(s.t[0].self, host_player, 0, message(0, 12).data(), 3));
}

// A datagram asking the transport (ENet) to connect, as its protocol has it: the header
// for no peer yet with a sent time, then one CONNECT command of 48 bytes.
std::vector<uint8_t> connect_request(uint32_t connect_id) {
  std::vector<uint8_t> d;
  auto be16 = [&](uint16_t v) {
    d.push_back(uint8_t(v >> 8));
    d.push_back(uint8_t(v));
  };
  auto be32 = [&](uint32_t v) {
    be16(uint16_t(v >> 16));
    be16(uint16_t(v));
  };
  be16(0x8FFF);  // peer id 0xFFF (none), sent time present
  be16(0x1234);
  d.push_back(0x82);  // CONNECT, to be acknowledged
  d.push_back(0xFF);
  be16(1);
  be16(0);  // outgoing peer id
  d.push_back(0xFF);
  d.push_back(0xFF);
  for (uint32_t v : {1400u, 32768u, 1u, 0u, 0u, 5000u, 2u, 2u, connect_id, 0u}) be32(v);
  return d;
}

// A socket sending from 127.0.0.`last` (all of 127/8 is this machine's).
struct Sender {
  int fd = -1;
  explicit Sender(uint8_t last) {
    fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(0x7F000000u | last);
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  }
  ~Sender() { close(fd); }
  void send(uint16_t port, const std::vector<uint8_t>& bytes) const {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
  }
};

TEST(NetTransport, ConnectionsThatNeverFinishDoNotKeepAGuestOut) {
  const uint16_t port = free_port();
  Session s(2, port);
  std::mt19937 rng(27);
  NetTransport& h = s.t[0];
  uint32_t connect_id = 1;

  // Before any session: garbage and unanswered requests at the transport's port, garbage
  // at the discovery ports.
  Sender one(2);
  for (int i = 0; i < 64; ++i) one.send(port, connect_request(connect_id++));
  for (int i = 0; i < 2000; ++i) {
    std::vector<uint8_t> junk(rng() % 80);
    for (uint8_t& b : junk) b = uint8_t(rng());
    one.send(i % 2 ? port : uint16_t(s.config.discovery_port + i % kNetDiscoverySlots), junk);
    if (i % 64 == 0) h.poll(h.self);
  }
  for (int i = 0; i < 20; ++i) s.poll_all();

  ASSERT_TRUE(s.host("Door"));
  uint32_t host_player = 0;
  ASSERT_TRUE(h.create_player(h.self, "Host", number_data(0), host_player));
  // The burst: 64 requests from one address, one from each of 64 others, and 20,000
  // random datagrams (a quarter of them addressed to no peer, as requests are).
  for (int i = 0; i < 64; ++i) one.send(port, connect_request(connect_id++));
  std::vector<std::unique_ptr<Sender>> many;
  for (int i = 0; i < 64; ++i) {
    many.push_back(std::make_unique<Sender>(uint8_t(10 + i)));
    many.back()->send(port, connect_request(connect_id++));
  }
  Sender noise(3);
  for (int i = 0; i < 20000; ++i) {
    std::vector<uint8_t> junk(4 + rng() % 60);
    for (uint8_t& b : junk) b = uint8_t(rng());
    if (i % 4 == 0) junk[0] = uint8_t(0x80 | (junk[0] & 0x70) | 0x0F), junk[1] = 0xFF;
    noise.send(port, junk);
    if (i % 256 == 0) h.poll(h.self);
  }
  h.poll(h.self);
  const NetCounters after_burst = h.counters(h.self);
  EXPECT_GT(after_burst.knocks, 0u);
  EXPECT_GT(after_burst.unfinished, 0u);

  // The sustained burst: 64 more requests every 100 ms while a guest joins; the guest is
  // in within its join timeout.
  auto last_burst = std::chrono::steady_clock::now() - std::chrono::seconds(1);
  ASSERT_TRUE(s.join(1, [&] {
    if (std::chrono::steady_clock::now() - last_burst < std::chrono::milliseconds(100)) return;
    last_burst = std::chrono::steady_clock::now();
    for (int i = 0; i < 64; ++i) one.send(port, connect_request(connect_id++));
    for (int i = 0; i < 8; ++i) many[size_t(i)]->send(port, connect_request(connect_id++));
  }));
  uint32_t guest_player = 0;
  ASSERT_TRUE(s.t[1].create_player(s.t[1].self, "Guest", number_data(1), guest_player));
  ASSERT_TRUE(s.until([&] { return s.players_seen(0) == 2; }));
  ASSERT_TRUE(s.t[1].send(s.t[1].self, guest_player, 0, message(1, 5).data(), 3));
  std::vector<NetEvent> got;
  ASSERT_TRUE(s.until([&] {
    got = s.messages(0);
    return !got.empty();
  }));
  EXPECT_EQ(got[0].bytes, message(1, 5));
  EXPECT_GT(h.counters(h.self).knocks, after_burst.knocks);
}

TEST(NetTransport, MadeUpSessionsFromOneMachineDoNotHideTheRealOne) {
  Session s(2);
  NetTransport& lister = s.t[1];
  // A fake host: hears the lister's queries on a discovery port and answers from another
  // address with 64 sessions that do not exist, again at every query.
  const int ear = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(uint16_t(s.config.discovery_port + kNetDiscoverySlots - 1));
  ASSERT_EQ(bind(ear, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  Sender liar(5);
  auto answer_queries = [&] {
    uint8_t buf[512];
    sockaddr_in from{};
    socklen_t len = sizeof from;
    while (recvfrom(ear, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len) > 0) {
      for (int k = 0; k < 64; ++k) {
        WirePacket p;
        p.kind = WireKind::announce;
        p.app = s.app;
        p.instance[0] = uint8_t(k + 1);
        p.instance[15] = 0xEE;
        p.port = 9;
        p.name = "Fake " + std::to_string(k);
        liar.send(ntohs(from.sin_port), encode_packet(p));
      }
      // And garbage, before the lister is in any session.
      for (int k = 0; k < 32; ++k) {
        std::vector<uint8_t> junk(size_t(k * 7 % 90), uint8_t(k * 37));
        if (junk.size() > 4) junk[0] = 'V', junk[1] = 'N', junk[2] = 1, junk[3] = 2;
        liar.send(ntohs(from.sin_port), junk);
      }
      len = sizeof from;
    }
  };
  std::vector<NetSessionInfo> found;
  ASSERT_TRUE(s.until([&] {
    answer_queries();
    lister.enum_sessions(lister.self, s.app, found);
    return !found.empty();
  }));
  ASSERT_TRUE(s.host("Real"));
  bool real = false;
  ASSERT_TRUE(s.until([&] {
    answer_queries();
    lister.enum_sessions(lister.self, s.app, found);
    for (const NetSessionInfo& f : found) real = real || f.name == "Real";
    return real;
  }));
  EXPECT_LE(found.size(), size_t(kNetDiscoverySlots) + 1);
  EXPECT_GT(lister.counters(lister.self).refused, 0u);
  EXPECT_GT(lister.counters(lister.self).malformed, 0u);
  close(ear);
}

TEST(NetTransport, AFloodOfQueriesIsAnsweredSparinglyAndOthersStillFindTheSession) {
  Session s(2);
  ASSERT_TRUE(s.host("Busy"));
  NetTransport& h = s.t[0];
  WirePacket q;
  q.kind = WireKind::query;
  q.app = s.app;
  Sender flood(4);
  for (int i = 0; i < 400; ++i) {
    q.nonce = uint32_t(i);
    flood.send(s.config.discovery_port, encode_packet(q));
  }
  for (int i = 0; i < 10; ++i) h.poll(h.self);
  int answers = 0;
  uint8_t buf[512];
  while (recv(flood.fd, buf, sizeof buf, 0) > 0) ++answers;
  EXPECT_GT(answers, 0);
  EXPECT_LE(answers, kNetAnswerBurst + 16);
  EXPECT_GT(h.counters(h.self).knocks, 0u);
  std::vector<NetSessionInfo> found;
  ASSERT_TRUE(s.until([&] {
    s.t[1].enum_sessions(s.t[1].self, s.app, found);
    return !found.empty();
  }));
  EXPECT_EQ(found[0].name, "Busy");
}

}  // namespace
}  // namespace velmo
