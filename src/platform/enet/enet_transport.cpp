// The network transport on ENet (reliable, ordered UDP) with discovery by plain UDP.
//
// Every program that selects the connection has one ENet host: it connects out to a
// session's host and accepts members when it hosts (also after a host migration). The
// host holds the session's description, member list and player list; members send it
// requests and their messages, and it sends the whole state back after every change and
// relays messages. A member's own requests show in its view at once, until the host's
// state says that it has applied them, so that a program sees its own player as soon as
// it created it.
//
// Discovery: a host answers queries on the first free port of the discovery range;
// members ask every port of the range on 127.0.0.1, on the broadcast address and on the
// hosts of the settings (the last two not when discovery is limited to loopback).
//
// Host migration: when the host says it leaves, the program of the oldest remaining
// player (else the member that joined first) becomes host
// and the others connect to it. When the host vanishes without a word, the oldest member
// takes over only if another member reaches it within the migration window; a member
// left alone, or one that cannot reach the new host, sees the session lost.
#include <arpa/inet.h>
#include <enet/enet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <deque>
#include <random>

#include "platform/net_wire.hpp"
#include "platform/network.hpp"
#include "runtime/little_endian.hpp"

namespace velmo {
namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kConnectionName = "TCP/IP (UDP, local network)";
constexpr int kQueryEveryMs = 200;
constexpr int kAnnounceLifeMs = 3000;
constexpr uint32_t kPeerTimeoutMinMs = 1500;
constexpr uint32_t kPeerTimeoutMaxMs = 4000;

// ENet's start and shutdown are global to the process, so the transports share them: the first one
// opened initializes the library and the last one released shuts it down.
int g_enet_users = 0;

// A steady clock, so that changing the system time neither fires nor postpones a deadline.
int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count();
}

struct Found {
  NetSessionInfo info;
  uint32_t ipv4 = 0;  // network order
  uint16_t port = 0;
  int64_t seen = 0;
};

// `rejoining` is a member between two hosts: it has picked the new one and waits for its welcome.
// It may still change its own players, but it cannot send messages.
enum class Role : uint8_t { none, host, member, rejoining };

struct Transport {
  NetConfig cfg;
  ENetHost* enet = nullptr;
  uint16_t enet_port = 0;
  int query_sock = -1;     // asks for sessions
  int announce_sock = -1;  // answers, while hosting
  // Far enough in the past that the first enumeration sends its queries at once, even if the clock
  // starts near zero.
  int64_t last_query = -1'000'000;
  std::vector<Found> found;
  NetAppId query_app{};
  uint32_t nonce = 0;

  // The open session.
  Role role = Role::none;
  NetAppId app{};
  NetInstance instance{};
  std::string name;
  NetSessionDesc desc;
  uint32_t me = 0;           // own member id
  uint32_t host_member = 0;
  // Counts upwards for the whole session and travels with the state, so a new host continues it
  // and does not give a departed member's id to someone else.
  uint32_t next_member = 1;
  std::vector<WireMember> members;
  // Kept in the order the players were created. The choice of the next host relies on this order.
  std::vector<WirePlayer> players;  // the host's state (members: as last received)
  std::vector<WirePlayer> view;     // what the program sees
  uint16_t player_counter = 0;

  // Host: the peer of each member (index parallel to `members`' ids).
  struct Link {
    uint32_t member = 0;
    ENetPeer* peer = nullptr;
  };
  // Holds the members that have greeted this host. The host's own member entry has no link, so a
  // loop over the links never sends to itself.
  std::vector<Link> links;
  // After taking over, the members of the old session that have not connected to this host yet.
  std::vector<uint32_t> awaiting_rejoin;
  // Zero means no deadline is running. A new host uses it to wait for the others, a rejoining
  // member to wait for its welcome.
  int64_t migration_deadline = 0;
  // True when the old host announced its leaving. It decides whether a new host that nobody joins
  // may go on alone.
  bool migration_clean = false;

  // Member.
  ENetPeer* host_peer = nullptr;
  // Numbers the own requests. The host returns the highest number it has handled in the member's
  // `acked`, which is what empties `pending`.
  uint32_t seq = 0;
  std::vector<WirePacket> pending;  // own requests the host has not applied yet
  bool welcomed = false;
  bool refused = false;

  std::deque<NetEvent> events;
  NetCounters counters;

  // Connections that have not finished, by peer slot: when each was first seen.
  struct Unfinished {
    uint32_t connect_id = 0;
    int64_t since = 0;  // 0: the slot holds no unfinished connection
  };
  std::vector<Unfinished> unfinished;
  // The connection requests of each address lately: a bucket of tokens.
  struct Knock {
    uint32_t ipv4 = 0;
    double tokens = 0;
    int64_t at = 0;
  };
  std::vector<Knock> knocks;
  std::vector<Knock> askers;  // the same for discovery queries
};

// The transports of this process, for ENet's callback that sees every datagram.
std::vector<Transport*> g_transports;

// ---- helpers ----

WirePlayer* find_player(std::vector<WirePlayer>& v, uint32_t id) {
  for (WirePlayer& p : v)
    if (p.id == id) return &p;
  return nullptr;
}
// The payload's first two bytes are the number the settled table gives the sender.
bool carries_settled_number(const Transport& t, uint32_t player, const std::vector<uint8_t>& payload) {
  if (payload.size() < 2) return false;
  const int32_t number = settled_player_number(t.players, player);
  return number >= 0 && read_u16(payload.data()) == uint32_t(number);
}

// Messages are for players: a program without one of its own gets none.
bool owns_player(const Transport& t, uint32_t id = 0) {
  for (const WirePlayer& p : t.view)
    if (p.owner == t.me && (id == 0 || p.id == id)) return true;
  return false;
}

WireMember* find_member(Transport& t, uint32_t id) {
  for (WireMember& m : t.members)
    if (m.id == id) return &m;
  return nullptr;
}

void push_event(Transport& t, NetEventKind kind, uint32_t from = 0, std::vector<uint8_t> bytes = {}) {
  // When the queue is full the new event is dropped and counted, and those already waiting keep
  // their order.
  if (t.events.size() >= kNetMaxQueued) {
    ++t.counters.overflow;
    return;
  }
  t.events.push_back(NetEvent{kind, from, std::move(bytes)});
}

void send_packet(ENetPeer* peer, const WirePacket& p) {
  if (peer == nullptr) return;
  const std::vector<uint8_t> bytes = encode_packet(p);
  // Everything goes reliably over channel 0, so packets arrive in the order sent. The protocol
  // needs that, for example for a welcome followed by its state.
  ENetPacket* packet = enet_packet_create(bytes.data(), bytes.size(), ENET_PACKET_FLAG_RELIABLE);
  // ENet takes over the packet only when the send succeeds; after a failure it must be freed here.
  if (packet != nullptr && enet_peer_send(peer, 0, packet) != 0) enet_packet_destroy(packet);
}

// Notices for what changed between two player lists and descriptions.
void diff_events(Transport& t, const std::vector<WirePlayer>& before, const std::vector<WirePlayer>& after,
                 const NetSessionDesc& old_desc, const NetSessionDesc& new_desc) {
  for (const WirePlayer& a : after) {
    const WirePlayer* b = nullptr;
    for (const WirePlayer& x : before)
      if (x.id == a.id) b = &x;
    if (b == nullptr) push_event(t, NetEventKind::player_created, a.id);
    else {
      // Name and data are compared separately, so a player with both changed yields two notices. A
      // newly created one yields only the creation.
      if (b->name != a.name) push_event(t, NetEventKind::player_renamed, a.id);
      if (b->data != a.data) push_event(t, NetEventKind::player_data, a.id);
    }
  }
  for (const WirePlayer& b : before) {
    bool kept = false;
    for (const WirePlayer& a : after) kept = kept || a.id == b.id;
    if (!kept) push_event(t, NetEventKind::player_destroyed, b.id);
  }
  if (!(old_desc == new_desc)) push_event(t, NetEventKind::desc_changed);
}

// Applies one player request to a list; false when it is not allowed for `owner`.
bool apply_request(std::vector<WirePlayer>& list, const WirePacket& r, uint32_t owner, const NetSessionDesc& desc) {
  // The host runs this on the real list and a member on a copy for its view, with the same rules,
  // so a member's guess normally matches what the host will decide. A refused request leaves the
  // list as it was.
  WirePlayer* p = find_player(list, r.player);
  switch (r.kind) {
    case WireKind::create_player: {
      // The upper half of a player id must be its owner's member id and the lower half must not be
      // zero. Member 2 may create 2 << 16 | 1 = 131073, but no id that starts with another
      // member's number.
      if (p != nullptr || (r.player >> 16) != owner || (r.player & 0xFFFF) == 0) return false;
      if (list.size() >= kNetMaxPlayers) return false;
      // A limit of zero in the description means no limit of its own; kNetMaxPlayers still holds.
      if (desc.max_players != 0 && list.size() >= desc.max_players) return false;
      list.push_back(WirePlayer{r.player, owner, r.data, r.name});
      return true;
    }
    case WireKind::destroy_player:
      if (p == nullptr || p->owner != owner) return false;
      // Erasing in place keeps the order of the others, which says who is oldest when the host
      // leaves.
      list.erase(list.begin() + (p - list.data()));
      return true;
    case WireKind::rename_player:
      if (p == nullptr || p->owner != owner) return false;
      p->name = r.name;
      return true;
    case WireKind::set_player_data:
      if (p == nullptr || p->owner != owner) return false;
      p->data = r.data;
      return true;
    default:
      return false;
  }
}

// The member's view: the host's list with the own requests it has not applied yet.
void rebuild_view(Transport& t) {
  std::vector<WirePlayer> v = t.players;
  // Requests are replayed in the order they were made. One that the new list no longer allows has
  // no effect on the view.
  for (const WirePacket& r : t.pending) apply_request(v, r, t.me, t.desc);
  t.view = std::move(v);
}

WirePacket state_packet(const Transport& t) {
  WirePacket p;
  p.kind = WireKind::state;
  p.desc = t.desc;
  // Only a host builds this packet, so its own id is the host's id.
  p.host_member = t.me;
  p.next_member = t.next_member;
  p.members = t.members;
  p.players = t.players;
  return p;
}

void broadcast_state(Transport& t) {
  const WirePacket p = state_packet(t);
  for (const Transport::Link& l : t.links) send_packet(l.peer, p);
}

// Host: the whole list changed locally or by a request; tell everybody.
void host_commit(Transport& t, const std::vector<WirePlayer>& before, const NetSessionDesc& old_desc) {
  // The host has no pending requests, so its view is simply the list. Callers change `players` or
  // `desc` first and pass the old values, from which the notices are worked out.
  t.view = t.players;
  diff_events(t, before, t.players, old_desc, t.desc);
  broadcast_state(t);
}

void close_socket(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

int udp_socket(bool broadcast) {
  // Non-blocking, because the receive loops read until recvfrom fails; on a blocking socket they
  // would stall the program there.
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (broadcast) {
    const int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
  }
  return fd;
}

uint32_t bind_ip(const Transport& t) { return t.cfg.loopback_only ? htonl(INADDR_LOOPBACK) : htonl(INADDR_ANY); }

// The host's answering socket, on the first free port of the discovery range.
bool open_announce(Transport& t) {
  if (t.announce_sock >= 0) return true;
  for (int k = 0; k < kNetDiscoverySlots; ++k) {
    const int fd = udp_socket(false);
    if (fd < 0) return false;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = bind_ip(t);
    // Several hosts on one machine each get a port of their own: with the first port taken, the
    // second host answers on discovery_port + 1. Members query the whole range for this reason.
    a.sin_port = htons(uint16_t(t.cfg.discovery_port + k));
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
      t.announce_sock = fd;
      return true;
    }
    close(fd);
  }
  return false;  // the range is full: the session can still be joined through its list entry elsewhere
}

void reset_session(Transport& t) {
  // Only forgets the session. The ENet peers are not touched, so callers reset or disconnect them
  // first while the pointers are still here.
  t.role = Role::none;
  t.name.clear();
  t.desc = {};
  t.me = t.host_member = 0;
  t.next_member = 1;
  t.members.clear();
  t.players.clear();
  t.view.clear();
  t.links.clear();
  t.awaiting_rejoin.clear();
  t.host_peer = nullptr;
  t.pending.clear();
  t.welcomed = t.refused = false;
  close_socket(t.announce_sock);
}

void lose_session(Transport& t) {
  // A reset drops the connection without telling the other side, which finds out by its own
  // timeout.
  for (const Transport::Link& l : t.links) enet_peer_reset(l.peer);
  if (t.host_peer != nullptr) enet_peer_reset(t.host_peer);
  reset_session(t);
  // Whatever was queued belongs to the lost session. Clearing it first also makes sure the final
  // notice finds room.
  t.events.clear();
  push_event(t, NetEventKind::session_lost);
}

// Removes a member and its players (host).
void drop_member(Transport& t, uint32_t member) {
  // Removes every trace of the member but sends nothing. Callers copy the players beforehand and
  // call host_commit afterwards, so that everybody learns of the change.
  std::erase_if(t.members, [&](const WireMember& m) { return m.id == member; });
  std::erase_if(t.players, [&](const WirePlayer& p) { return p.owner == member; });
  std::erase_if(t.links, [&](const Transport::Link& l) { return l.member == member; });
  std::erase(t.awaiting_rejoin, member);
}

// ---- migration ----

void become_host(Transport& t) {
  t.role = Role::host;
  t.host_member = t.me;
  t.host_peer = nullptr;
  t.links.clear();
  t.awaiting_rejoin.clear();
  // The others have to connect anew and prove who they were; until then they keep their places in
  // the lists.
  for (const WireMember& m : t.members)
    if (m.id != t.me) t.awaiting_rejoin.push_back(m.id);
  // The own requests that the old host never applied are applied now.
  std::vector<WirePlayer> before = t.view;
  // start_migration has already shown the program a view with these requests in it, so applying
  // them for real brings no further notices.
  for (const WirePacket& r : t.pending) apply_request(t.players, r, t.me, t.desc);
  t.pending.clear();
  t.view = t.players;
  open_announce(t);
  push_event(t, NetEventKind::host_migrated);
  if (t.awaiting_rejoin.empty()) {
    // With nobody left to wait for, the session goes on only if the old host said goodbye. After a
    // silent loss it may be this program that was cut off.
    if (!t.migration_clean) lose_session(t);
    return;
  }
  t.migration_deadline = now_ms() + t.cfg.migration_window_ms;
}

// Each remaining member runs this on its own copy of the last state, without any vote. They agree
// on the next host because the same lists give the same choice.
void start_migration(Transport& t, bool clean) {
  if (t.role != Role::member) return;
  t.migration_clean = clean;
  const uint32_t old_host = t.host_member;
  if (t.host_peer != nullptr) enet_peer_reset(t.host_peer);
  t.host_peer = nullptr;
  const std::vector<WirePlayer> before = t.view;
  // The old host and its players go first, so it cannot be chosen again and the program is told
  // that those players are gone.
  std::erase_if(t.members, [&](const WireMember& m) { return m.id == old_host; });
  std::erase_if(t.players, [&](const WirePlayer& p) { return p.owner == old_host; });
  rebuild_view(t);
  diff_events(t, before, t.view, t.desc, t.desc);
  // The owner of the oldest player (the host keeps players in the order they came),
  // else the member that joined first.
  uint32_t next = 0;
  // Takes the first player in the list whose owner is still a member. With players of members 4, 2
  // and 3 in that order, member 4 becomes host although 2 has the lower id.
  for (const WirePlayer& p : t.players)
    if (next == 0 && find_member(t, p.owner) != nullptr) next = p.owner;
  // With no players left, the lowest member id wins, because ids are handed out in joining order.
  for (const WireMember& m : t.members)
    if (next == 0 || (t.players.empty() && m.id < next)) next = m.id;
  if (next == 0) {
    lose_session(t);
    return;
  }
  if (next == t.me) {
    become_host(t);
    return;
  }
  const WireMember* m = find_member(t, next);
  ENetAddress a;
  a.host = m->ipv4;
  a.port = m->port;
  t.host_member = next;
  // Until the new host has sent its welcome, a state packet is ignored.
  t.welcomed = false;
  t.host_peer = enet_host_connect(t.enet, &a, 1, 0);
  if (t.host_peer == nullptr) {
    lose_session(t);
    return;
  }
  enet_peer_timeout(t.host_peer, 0, kPeerTimeoutMinMs, kPeerTimeoutMaxMs);
  t.role = Role::rejoining;
  t.migration_deadline = now_ms() + t.cfg.migration_window_ms;
}

// ---- packets ----

void host_receive(Transport& t, ENetPeer* peer, const WirePacket& p) {
  const uint32_t member = uint32_t(reinterpret_cast<uintptr_t>(peer->data));
  if (p.kind == WireKind::hello) {
    if (member != 0 || p.app != t.app || p.instance != t.instance) {
      WirePacket r;
      r.kind = WireKind::refused;
      send_packet(peer, r);
      ++t.counters.refused;
      return;
    }
    uint32_t id = 0;
    if (p.member != 0) {
      // Rejoining after a migration: only a member that was listed and has not come back.
      WireMember* m = find_member(t, p.member);
      const bool awaited = std::find(t.awaiting_rejoin.begin(), t.awaiting_rejoin.end(), p.member) != t.awaiting_rejoin.end();
      if (m != nullptr && awaited && m->ipv4 == peer->address.host) {
        id = p.member;
        m->port = p.port;
        std::erase(t.awaiting_rejoin, id);
      }
    } else if (t.members.size() < kNetMaxMembers && (id = next_member_id(t.next_member, t.members)) != 0) {
      // Ids count up and start again past the last one, so a long session never runs out.
      t.next_member = id + 1;
      t.members.push_back(WireMember{id, peer->address.host, p.port, 0});
    }
    if (id == 0) {
      WirePacket r;
      r.kind = WireKind::refused;
      send_packet(peer, r);
      ++t.counters.refused;
      return;
    }
    peer->data = reinterpret_cast<void*>(uintptr_t(id));
    t.links.push_back({id, peer});
    WirePacket w;
    w.kind = WireKind::welcome;
    w.member = id;
    w.instance = t.instance;
    w.name = t.name;
    send_packet(peer, w);
    broadcast_state(t);
    return;
  }
  if (member == 0 || find_member(t, member) == nullptr) {
    ++t.counters.refused;  // nothing but a greeting before the greeting
    return;
  }
  switch (p.kind) {
    case WireKind::create_player:
    case WireKind::destroy_player:
    case WireKind::rename_player:
    case WireKind::set_player_data: {
      const std::vector<WirePlayer> before = t.players;
      if (!apply_request(t.players, p, member, t.desc)) ++t.counters.refused;
      WireMember* m = find_member(t, member);
      if (p.seq > m->acked) m->acked = p.seq;
      host_commit(t, before, t.desc);
      break;
    }
    case WireKind::send: {
      const WirePlayer* from = find_player(t.players, p.player);
      // The sender must be the member's own player, and the number the message carries
      // the one the settled table gives that player: a player claiming a number that a
      // smaller id holds has none until it moves, so it cannot speak as another.
      if (from == nullptr || from->owner != member || !carries_settled_number(t, p.player, p.payload)) {
        ++t.counters.spoofed;
        return;
      }
      WirePacket d;
      d.kind = WireKind::deliver;
      d.player = p.player;
      d.to = p.to;
      d.payload = p.payload;
      if (p.to == 0) {
        for (const Transport::Link& l : t.links)
          if (l.member != member) send_packet(l.peer, d);
        if (owns_player(t)) push_event(t, NetEventKind::message, p.player, p.payload);
      } else if (const WirePlayer* to = find_player(t.players, p.to)) {
        if (to->owner == t.me) push_event(t, NetEventKind::message, p.player, p.payload);
        else
          for (const Transport::Link& l : t.links)
            if (l.member == to->owner) send_packet(l.peer, d);
      }
      break;
    }
    case WireKind::bye: {
      const std::vector<WirePlayer> before = t.players;
      peer->data = nullptr;
      drop_member(t, member);
      host_commit(t, before, t.desc);
      break;
    }
    default:
      ++t.counters.refused;
  }
}

void member_receive(Transport& t, ENetPeer* peer, const WirePacket& p) {
  if (peer != t.host_peer) {
    ++t.counters.refused;  // members hear only from their host
    return;
  }
  switch (p.kind) {
    case WireKind::welcome:
      if (p.instance != t.instance) {
        ++t.counters.refused;
        return;
      }
      if (t.role == Role::rejoining) {
        // The own player ids contain the member id, so a welcome under a different id cannot
        // continue this session.
        if (p.member != t.me) {
          lose_session(t);
          return;
        }
        t.role = Role::member;
        // Requests the old host may not have applied, and those made while between hosts, are sent
        // again in order under their old numbers.
        for (const WirePacket& r : t.pending) send_packet(t.host_peer, r);
      }
      t.me = p.member;
      t.welcomed = true;
      break;
    case WireKind::refused:
      // Ends the wait in wait_for_welcome without running into its timeout.
      t.refused = true;
      if (t.role == Role::rejoining) lose_session(t);
      break;
    case WireKind::state: {
      if (!t.welcomed) return;
      const std::vector<WirePlayer> before = t.view;
      const NetSessionDesc old_desc = t.desc;
      t.desc = p.desc;
      t.host_member = p.host_member;
      t.next_member = p.next_member;
      t.members = p.members;
      t.players = p.players;
      // With requests 4, 5 and 6 pending and 5 acknowledged, only 6 is replayed on top of the new
      // list.
      if (const WireMember* m = find_member(t, t.me))
        std::erase_if(t.pending, [&](const WirePacket& r) { return r.seq <= m->acked; });
      rebuild_view(t);
      // Compares what the program saw before with what it sees now, so an own change that was
      // already shown brings no second notice.
      diff_events(t, before, t.view, old_desc, t.desc);
      break;
    }
    case WireKind::deliver:
      // Target zero asks whether the program has any player at all; otherwise the named player
      // must be its own.
      if (owns_player(t, p.to)) push_event(t, NetEventKind::message, p.player, p.payload);
      break;
    case WireKind::host_leaving:
      // A member that is already on its way to a new host does not start over.
      if (t.role == Role::member) start_migration(t, true);
      break;
    default:
      ++t.counters.refused;
  }
}

void on_receive(Transport& t, ENetPeer* peer, const ENetPacket* packet) {
  WirePacket p;
  if (!parse_packet(packet->data, packet->dataLength, p)) {
    ++t.counters.malformed;
    return;
  }
  // Without a session, packets are parsed and then ignored, as happens while op_close waits for
  // its farewells.
  if (t.role == Role::host) host_receive(t, peer, p);
  else if (t.role == Role::member || t.role == Role::rejoining) member_receive(t, peer, p);
}

void on_connect(Transport& t, ENetPeer* peer) {
  enet_peer_timeout(peer, 0, kPeerTimeoutMinMs, kPeerTimeoutMaxMs);
  if (peer == t.host_peer) {
    WirePacket h;
    h.kind = WireKind::hello;
    h.app = t.app;
    h.instance = t.instance;
    // The host passes this port on in the member list, where the others find it if this program
    // has to become host.
    h.port = t.enet_port;
    // Zero asks for a new id; a rejoining member asks for its old one back.
    h.member = t.role == Role::rejoining ? t.me : 0;
    send_packet(peer, h);
    return;
  }
  if (t.role != Role::host) enet_peer_reset(peer);  // only a host takes connections
  else peer->data = nullptr;
}

void on_disconnect(Transport& t, ENetPeer* peer) {
  if (t.role == Role::host) {
    const uint32_t member = uint32_t(reinterpret_cast<uintptr_t>(peer->data));
    peer->data = nullptr;
    // A peer that never greeted, or has already said goodbye, has nothing to remove.
    if (member == 0) return;
    const std::vector<WirePlayer> before = t.players;
    drop_member(t, member);
    host_commit(t, before, t.desc);
    return;
  }
  if (peer != t.host_peer) return;
  if (t.role == Role::member) {
    // ENet has already dropped the connection, so the pointer is cleared to keep start_migration
    // from resetting that peer. The false marks a host that vanished without a word.
    t.host_peer = nullptr;
    start_migration(t, false);
  } else if (t.role == Role::rejoining) {
    t.host_peer = nullptr;
    // There is no second attempt with another candidate: when the chosen host cannot be reached,
    // the session is over for this member.
    lose_session(t);
  }
}

// ---- connections that do not finish ----
//
// ENet keeps a peer that asked to connect for its default timeout (about 30 s) when the
// asker never answers, and takes no new connection once every slot is busy: a few
// datagrams could keep every guest out. So connections are watched from the first
// datagram: one that has not finished the handshake and the greeting within
// kNetUnfinishedMs is dropped, a new request pushes out the oldest unfinished one of its
// address (or of all) before the slots run out, and each address has a rate limit.

constexpr uint32_t kKnockTable = 256;   // addresses remembered for the rate limit
constexpr uint16_t kNoPeer = 0xFFF;     // the peer id of a datagram that asks to connect

// A connection that is not (yet) a member's: not finished by the transport, or finished
// but without a greeting the host accepted. The own connection to a host is not one.
bool is_unfinished(const Transport& t, const ENetPeer& p) {
  if (&p == t.host_peer || p.state < ENET_PEER_STATE_CONNECTING || p.state > ENET_PEER_STATE_CONNECTED) return false;
  return p.state != ENET_PEER_STATE_CONNECTED || p.data == nullptr;
}

void drop_unfinished(Transport& t, ENetPeer& p) {
  enet_peer_reset(&p);
  t.unfinished[size_t(&p - t.enet->peers)] = {};
  ++t.counters.unfinished;
}

// Notes new unfinished connections and drops those too old.
void sweep_unfinished(Transport& t, int64_t now) {
  for (size_t i = 0; i < t.enet->peerCount; ++i) {
    ENetPeer& p = t.enet->peers[i];
    Transport::Unfinished& u = t.unfinished[i];
    if (!is_unfinished(t, p)) {
      u = {};
      continue;
    }
    if (u.since == 0 || u.connect_id != p.connectID) u = {p.connectID, now};
    else if (now - u.since >= kNetUnfinishedMs) drop_unfinished(t, p);
  }
}

// Takes one token of the address's bucket in `table`; false when it is empty.
bool admit(std::vector<Transport::Knock>& table, uint32_t ipv4, int64_t now, int burst, int per_second) {
  Transport::Knock* k = nullptr;
  for (Transport::Knock& x : table)
    if (x.ipv4 == ipv4) k = &x;
  if (k == nullptr) {
    if (table.size() < kKnockTable) {
      table.push_back({});
      k = &table.back();
    } else {
      k = &table[0];  // the address heard from least lately makes way
      for (Transport::Knock& x : table)
        if (x.at < k->at) k = &x;
    }
    *k = {ipv4, double(burst), now};
  }
  k->tokens = std::min(double(burst), k->tokens + double(now - k->at) * per_second / 1000.0);
  k->at = now;
  if (k->tokens < 1) return false;
  k->tokens -= 1;
  return true;
}

// Before a request from `ipv4` is taken: the oldest unfinished connection of that address
// goes when it has its share, else the oldest of all when they have theirs or no slot is
// free.
void make_room(Transport& t, uint32_t ipv4) {
  ENetPeer* oldest = nullptr;
  ENetPeer* oldest_here = nullptr;
  uint32_t all = 0, here = 0, free_slots = 0;
  for (size_t i = 0; i < t.enet->peerCount; ++i) {
    ENetPeer& p = t.enet->peers[i];
    if (p.state == ENET_PEER_STATE_DISCONNECTED) ++free_slots;
    if (t.unfinished[i].since == 0) continue;
    auto older = [&](const ENetPeer* q) {
      return q == nullptr || t.unfinished[i].since < t.unfinished[size_t(q - t.enet->peers)].since;
    };
    ++all;
    if (older(oldest)) oldest = &p;
    if (p.address.host == ipv4) {
      ++here;
      if (older(oldest_here)) oldest_here = &p;
    }
  }
  if (here >= kNetUnfinishedPerAddress) drop_unfinished(t, *oldest_here);
  else if (oldest != nullptr && (all >= kNetMaxUnfinished || free_slots == 0)) drop_unfinished(t, *oldest);
}

// ENet's callback for every datagram it receives, before it handles it: requests to
// connect pass the rate limit and find room. 1 drops the datagram.
int ENET_CALLBACK on_datagram(ENetHost* host, ENetEvent*) {
  Transport* t = nullptr;
  for (Transport* x : g_transports)
    if (x->enet == host) t = x;
  if (t == nullptr || host->receivedDataLength < 2) return 0;
  const uint16_t peer_id = uint16_t(host->receivedData[0] << 8 | host->receivedData[1]) & kNoPeer;
  if (peer_id != kNoPeer) return 0;  // for a connection that exists; ENet checks it
  const int64_t now = now_ms();
  if (!admit(t->knocks, host->receivedAddress.host, now, kNetConnectBurst, kNetConnectsPerSecond)) {
    ++t->counters.knocks;
    return 1;
  }
  sweep_unfinished(*t, now);
  make_room(*t, host->receivedAddress.host);
  return 0;
}

void service_enet(Transport& t, uint32_t wait_ms) {
  if (t.enet == nullptr) return;
  ENetEvent ev;
  sweep_unfinished(t, now_ms());
  int r = enet_host_service(t.enet, &ev, wait_ms);
  while (r > 0) {
    switch (ev.type) {
      case ENET_EVENT_TYPE_CONNECT: on_connect(t, ev.peer); break;
      case ENET_EVENT_TYPE_RECEIVE:
        on_receive(t, ev.peer, ev.packet);
        enet_packet_destroy(ev.packet);
        break;
      case ENET_EVENT_TYPE_DISCONNECT: on_disconnect(t, ev.peer); break;
      default: break;
    }
    r = enet_host_service(t.enet, &ev, 0);
  }
}

// ---- discovery ----

// A flood of queries from one machine must neither drown the others' (the socket is
// drained far faster than listers ask) nor be answered in kind (each address gets a
// limited number of answers).
void answer_queries(Transport& t) {
  if (t.announce_sock < 0) return;
  uint8_t buf[512];
  const int64_t now = now_ms();
  for (int n = 0; n < kNetQueriesPerPoll; ++n) {
    sockaddr_in from{};
    socklen_t len = sizeof from;
    const ssize_t got = recvfrom(t.announce_sock, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
    if (got < 0) return;
    WirePacket q;
    if (!parse_packet(buf, size_t(got), q) || q.kind != WireKind::query) {
      ++t.counters.malformed;
      continue;
    }
    if (t.role != Role::host || q.app != t.app) continue;
    if (!admit(t.askers, from.sin_addr.s_addr, now, kNetAnswerBurst, kNetAnswersPerSecond)) {
      ++t.counters.knocks;
      continue;
    }
    WirePacket a;
    a.kind = WireKind::announce;
    a.app = t.app;
    a.instance = t.instance;
    a.port = t.enet_port;
    a.desc = t.desc;
    a.player_count = uint16_t(t.players.size());
    a.name = t.name;
    const std::vector<uint8_t> bytes = encode_packet(a);
    sendto(t.announce_sock, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&from), len);
  }
}

void collect_announces(Transport& t) {
  if (t.query_sock < 0) return;
  uint8_t buf[512];
  for (int n = 0; n < 256; ++n) {
    sockaddr_in from{};
    socklen_t len = sizeof from;
    const ssize_t got = recvfrom(t.query_sock, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
    if (got < 0) return;
    WirePacket a;
    if (!parse_packet(buf, size_t(got), a) || a.kind != WireKind::announce) {
      ++t.counters.malformed;
      continue;
    }
    if (a.app != t.query_app) continue;
    Found* f = nullptr;
    for (Found& x : t.found)
      if (x.info.instance == a.instance) f = &x;
    if (f == nullptr) {
      // One machine answers for at most as many sessions as it can host, so that a peer
      // announcing made-up sessions cannot fill the list and hide the others.
      uint32_t from_there = 0;
      for (const Found& x : t.found) from_there += x.ipv4 == from.sin_addr.s_addr;
      if (t.found.size() >= kNetMaxSessionsListed || from_there >= uint32_t(kNetDiscoverySlots)) {
        ++t.counters.refused;
        continue;
      }
      t.found.push_back({});
      f = &t.found.back();
      f->ipv4 = from.sin_addr.s_addr;
    }
    // A host on this machine answers on loopback and on the network; either address reaches it.
    if (from.sin_addr.s_addr != htonl(INADDR_LOOPBACK)) f->ipv4 = from.sin_addr.s_addr;
    f->info.name = a.name;
    f->info.instance = a.instance;
    f->info.desc = a.desc;
    f->port = a.port;
    f->seen = now_ms();
  }
}

void send_queries(Transport& t) {
  if (t.query_sock < 0) return;
  WirePacket q;
  q.kind = WireKind::query;
  q.app = t.query_app;
  q.nonce = ++t.nonce;
  const std::vector<uint8_t> bytes = encode_packet(q);
  std::vector<uint32_t> targets = {htonl(INADDR_LOOPBACK)};
  if (!t.cfg.loopback_only) {
    targets.push_back(htonl(INADDR_BROADCAST));
    // Each network's own broadcast address too: the limited one needs a default route.
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) == 0) {
      for (ifaddrs* i = list; i != nullptr; i = i->ifa_next) {
        if (i->ifa_addr == nullptr || i->ifa_addr->sa_family != AF_INET || i->ifa_netmask == nullptr) continue;
        if ((i->ifa_flags & IFF_LOOPBACK) || !(i->ifa_flags & IFF_UP) || !(i->ifa_flags & IFF_BROADCAST)) continue;
        // Worked out from address and mask: an address added without one has none set.
        const uint32_t a = reinterpret_cast<sockaddr_in*>(i->ifa_addr)->sin_addr.s_addr;
        const uint32_t m = reinterpret_cast<sockaddr_in*>(i->ifa_netmask)->sin_addr.s_addr;
        // Sets all host bits: with a 24-bit mask the first three bytes stay and the last becomes
        // 255. Both values are in network order, which bitwise operations leave intact.
        const uint32_t b = a | ~m;
        if (m != 0 && std::find(targets.begin(), targets.end(), b) == targets.end()) targets.push_back(b);
      }
      freeifaddrs(list);
    }
    for (const std::string& h : t.cfg.hosts) {
      addrinfo hints{};
      hints.ai_family = AF_INET;
      hints.ai_socktype = SOCK_DGRAM;
      addrinfo* res = nullptr;
      // Names that do not resolve are skipped; of several addresses only the first is used.
      if (getaddrinfo(h.c_str(), nullptr, &hints, &res) == 0 && res != nullptr) {
        targets.push_back(reinterpret_cast<sockaddr_in*>(res->ai_addr)->sin_addr.s_addr);
        freeaddrinfo(res);
      }
    }
  }
  for (uint32_t ip : targets)
    for (int k = 0; k < kNetDiscoverySlots; ++k) {
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_addr.s_addr = ip;
      a.sin_port = htons(uint16_t(t.cfg.discovery_port + k));
      sendto(t.query_sock, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
    }
}

void check_deadlines(Transport& t) {
  // Called on each poll and returns at once when no deadline is set or it has not passed yet.
  if (t.migration_deadline == 0 || now_ms() < t.migration_deadline) return;
  t.migration_deadline = 0;
  if (t.role == Role::rejoining) {
    lose_session(t);
    return;
  }
  if (t.role != Role::host || t.awaiting_rejoin.empty()) return;
  // The new host counts itself: with three members and two still awaited, 2 + 1 = 3 means nobody
  // came. One member that rejoined, or a newcomer, makes the sum smaller than the list.
  const bool nobody_came = t.awaiting_rejoin.size() + 1 == t.members.size();
  if (nobody_came && !t.migration_clean) {
    lose_session(t);
    return;
  }
  const std::vector<WirePlayer> before = t.players;
  // A copy, because drop_member removes entries from awaiting_rejoin during the loop.
  const std::vector<uint32_t> gone = t.awaiting_rejoin;
  for (uint32_t m : gone) drop_member(t, m);
  host_commit(t, before, t.desc);
}

// ---- operations ----

Transport& T(void* self) { return *static_cast<Transport*>(self); }

std::vector<std::string> op_connections(void*) { return {kConnectionName}; }

bool op_init_connection(void* self, int index) {
  Transport& t = T(self);
  if (index != 0) return false;
  if (t.enet != nullptr) return true;
  ENetAddress a;
  a.host = bind_ip(t);
  a.port = t.cfg.game_port;
  constexpr size_t slots = kNetMaxMembers + kNetMaxUnfinished;
  t.enet = enet_host_create(&a, slots, 1, 0, 0);
  if (t.enet == nullptr && a.port != 0) {
    a.port = 0;
    t.enet = enet_host_create(&a, slots, 1, 0, 0);
  }
  if (t.enet == nullptr) return false;
  t.unfinished.assign(slots, {});
  t.enet->intercept = on_datagram;
  ENetAddress bound;
  if (enet_socket_get_address(t.enet->socket, &bound) == 0) t.enet_port = bound.port;
  t.query_sock = udp_socket(!t.cfg.loopback_only);
  if (t.query_sock >= 0 && t.cfg.loopback_only) {
    sockaddr_in la{};
    la.sin_family = AF_INET;
    la.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(t.query_sock, reinterpret_cast<sockaddr*>(&la), sizeof la);
  }
  return true;
}

NetEnumResult op_enum_sessions(void* self, const NetAppId& app, std::vector<NetSessionInfo>& out) {
  Transport& t = T(self);
  out.clear();
  if (t.enet == nullptr) return NetEnumResult::failed;
  // Sessions found for another application must not show up in this list.
  if (app != t.query_app) {
    t.query_app = app;
    t.found.clear();
  }
  // The call never waits for answers: it lists what has arrived so far and asks again if it is
  // time. A first call therefore usually finds little, and the sessions appear over the following
  // ones.
  collect_announces(t);
  const int64_t now = now_ms();
  if (now - t.last_query >= kQueryEveryMs) {
    t.last_query = now;
    send_queries(t);
  }
  std::erase_if(t.found, [&](const Found& f) { return now - f.seen > kAnnounceLifeMs; });
  for (const Found& f : t.found) out.push_back(f.info);
  return NetEnumResult::ok;
}

void wait_for_welcome(Transport& t) {
  const int64_t deadline = now_ms() + t.cfg.join_timeout_ms;
  while (!t.welcomed && !t.refused && t.host_peer != nullptr && now_ms() < deadline) service_enet(t, 10);
}

bool op_join(void* self, const NetAppId& app, const NetInstance& instance, NetSessionDesc& desc) {
  Transport& t = T(self);
  if (t.enet == nullptr || t.role != Role::none) return false;
  const Found* f = nullptr;
  for (const Found& x : t.found)
    if (x.info.instance == instance) f = &x;
  // Only a session from the latest enumeration can be joined, because its address and port are
  // known from there alone.
  if (f == nullptr) return false;
  ENetAddress a;
  a.host = f->ipv4;
  a.port = f->port;
  t.app = app;
  t.instance = instance;
  t.name = f->info.name;
  // Set before any packet can arrive, since on_receive uses the role to choose the handler.
  t.role = Role::member;
  t.host_peer = enet_host_connect(t.enet, &a, 1, 0);
  wait_for_welcome(t);
  // The state follows the welcome at once.
  const int64_t deadline = now_ms() + t.cfg.join_timeout_ms;
  while (t.welcomed && t.members.empty() && t.host_peer != nullptr && now_ms() < deadline) service_enet(t, 10);
  // The member list is never empty in a host's state, so an empty one means that no state came in
  // time.
  if (!t.welcomed || t.members.empty()) {
    if (t.host_peer != nullptr) enet_peer_reset(t.host_peer);
    reset_session(t);
    return false;
  }
  // The players that were already there have just been queued as created. The program gets them
  // from the player list instead.
  t.events.clear();
  desc = t.desc;
  return true;
}

bool op_create(void* self, const NetAppId& app, const std::string& name, const NetSessionDesc& desc) {
  Transport& t = T(self);
  if (t.enet == nullptr || t.role != Role::none) return false;
  reset_session(t);
  static std::random_device rd;
  static std::mt19937_64 gen(rd() ^ uint64_t(now_ms()));
  // Fills the 16 bytes of the instance with two random 64-bit numbers, so that sessions with the
  // same name can still be told apart.
  for (size_t i = 0; i < 16; i += 8) {
    const uint64_t r = gen();
    std::memcpy(t.instance.data() + i, &r, 8);
  }
  t.app = app;
  t.name = name.substr(0, kNetMaxName);
  t.desc = desc;
  t.role = Role::host;
  t.me = t.host_member = 1;
  t.next_member = 2;
  // The host is member 1 and the first to join becomes 2. Its loopback address does no harm in the
  // list, because members remove the host's entry before they choose a new host.
  t.members.push_back(WireMember{1, htonl(INADDR_LOOPBACK), t.enet_port, 0});
  t.events.clear();
  // The session is created even if no port is free for answering; it then just cannot be found by
  // queries.
  open_announce(t);
  return true;
}

void op_close(void* self) {
  Transport& t = T(self);
  if (t.role == Role::none) return;
  WirePacket p;
  if (t.role == Role::host) {
    p.kind = WireKind::host_leaving;
    for (const Transport::Link& l : t.links) {
      send_packet(l.peer, p);
      // Disconnects only after the queued packets have gone out, so the farewell is not cut off.
      enet_peer_disconnect_later(l.peer, 0);
    }
  } else if (t.host_peer != nullptr) {
    p.kind = WireKind::bye;
    send_packet(t.host_peer, p);
    enet_peer_disconnect_later(t.host_peer, 0);
  }
  const Role was = t.role;
  // Done before the wait below, so that packets and disconnects arriving meanwhile meet no session
  // and cannot start a migration.
  reset_session(t);
  t.role = Role::none;
  // Let the farewells go out (and be acknowledged) before the program moves on.
  if (t.enet != nullptr) {
    // Waits 300 ms at most and stops as soon as no peer is connected any more.
    const int64_t deadline = now_ms() + 300;
    while (now_ms() < deadline) {
      service_enet(t, 10);
      bool any = false;
      for (size_t i = 0; i < t.enet->peerCount; ++i)
        any = any || t.enet->peers[i].state != ENET_PEER_STATE_DISCONNECTED;
      if (!any) break;
    }
  }
  (void)was;
  t.events.clear();
}

bool op_get_desc(void* self, NetSessionDesc& out) {
  Transport& t = T(self);
  if (t.role == Role::none) return false;
  out = t.desc;
  return true;
}

bool op_set_desc(void* self, const NetSessionDesc& desc) {
  Transport& t = T(self);
  // The description belongs to the host, and a member has no request to change it.
  if (t.role != Role::host) return false;
  const NetSessionDesc old = t.desc;
  t.desc = desc;
  // The players are the same before and after, so only the change of description is reported.
  host_commit(t, t.players, old);
  return true;
}

bool op_players(void* self, std::vector<NetPlayerInfo>& out) {
  Transport& t = T(self);
  out.clear();
  if (t.role == Role::none) return false;
  // From the view, so a member's program finds a player it has just created before the host has
  // confirmed it.
  for (const WirePlayer& p : t.view) out.push_back(NetPlayerInfo{p.id, p.name, p.data});
  return true;
}

// A request for one of the own players: applied at once by the host, sent by a member.
bool own_request(Transport& t, WirePacket r) {
  if (t.role == Role::host) {
    const std::vector<WirePlayer> before = t.players;
    if (!apply_request(t.players, r, t.me, t.desc)) return false;
    host_commit(t, before, t.desc);
    return true;
  }
  if (t.role != Role::member && t.role != Role::rejoining) return false;
  // Tried on a copy first: a request that the visible list already forbids fails here and uses up
  // no number.
  std::vector<WirePlayer> check = t.view;
  if (!apply_request(check, r, t.me, t.desc)) return false;
  r.seq = ++t.seq;
  // Between two hosts there is nobody to send to. The request waits in `pending` and goes out when
  // the new host's welcome arrives.
  if (t.role == Role::member) send_packet(t.host_peer, r);
  t.pending.push_back(std::move(r));
  t.view = std::move(check);
  return true;
}

bool op_create_player(void* self, const std::string& name, const NetPlayerData& data, uint32_t& id) {
  Transport& t = T(self);
  if (t.role == Role::none || t.me > kNetMaxMemberId) return false;
  WirePacket r;
  r.kind = WireKind::create_player;
  // The counter wraps after 65,535 players; ids still in use are skipped.
  for (int tries = 0; tries <= 0xFFFF; ++tries) {
    if (++t.player_counter == 0) ++t.player_counter;
    if (find_player(t.view, t.me << 16 | t.player_counter) == nullptr) break;
  }
  r.player = t.me << 16 | t.player_counter;
  r.data = data;
  r.name = name.substr(0, kNetMaxName);
  if (!own_request(t, r)) return false;
  id = r.player;
  return true;
}

void op_destroy_player(void* self, uint32_t id) {
  WirePacket r;
  r.kind = WireKind::destroy_player;
  r.player = id;
  own_request(T(self), r);
}

bool op_rename_player(void* self, uint32_t id, const std::string& name) {
  WirePacket r;
  r.kind = WireKind::rename_player;
  r.player = id;
  r.name = name.substr(0, kNetMaxName);
  return own_request(T(self), r);
}

bool op_set_player_data(void* self, uint32_t id, const NetPlayerData& data) {
  WirePacket r;
  r.kind = WireKind::set_player_data;
  r.player = id;
  r.data = data;
  return own_request(T(self), r);
}

bool op_send(void* self, uint32_t from, uint32_t to, const uint8_t* bytes, size_t n) {
  Transport& t = T(self);
  if (n > kNetMaxMessage || n < 2) return false;
  WirePacket p;
  p.kind = WireKind::send;
  p.player = from;
  p.to = to;
  p.payload.assign(bytes, bytes + n);
  if (t.role == Role::host) {
    // The host relays its own messages as it relays everybody's.
    const WirePlayer* own = find_player(t.players, from);
    if (own == nullptr || own->owner != t.me || !carries_settled_number(t, from, p.payload)) return false;
    WirePacket d = p;
    d.kind = WireKind::deliver;
    for (const Transport::Link& l : t.links) {
      if (to == 0) send_packet(l.peer, d);
      else if (const WirePlayer* target = find_player(t.players, to); target != nullptr && target->owner == l.member)
        send_packet(l.peer, d);
    }
    enet_host_flush(t.enet);
    return true;
  }
  if (t.role != Role::member) return false;
  send_packet(t.host_peer, p);
  enet_host_flush(t.enet);  // out now rather than at the next tick
  return true;
}

bool op_receive(void* self, NetEvent& out) {
  Transport& t = T(self);
  // A program waiting for messages gets them (and relays others') without waiting a tick.
  if (t.events.empty()) service_enet(t, 0);
  if (t.events.empty()) return false;
  out = std::move(t.events.front());
  t.events.pop_front();
  return true;
}

void op_poll(void* self) {
  Transport& t = T(self);
  // The program has to call this regularly. Queries are answered and migration deadlines checked
  // nowhere else, so without it a hosted session becomes invisible and a stalled migration never
  // ends.
  service_enet(t, 0);
  answer_queries(t);
  collect_announces(t);
  check_deadlines(t);
}

NetCounters op_counters(void* self) { return T(self).counters; }

void op_release(void* self) {
  Transport* t = static_cast<Transport*>(self);
  op_close(self);
  if (t->enet != nullptr) {
    enet_host_flush(t->enet);
    enet_host_destroy(t->enet);
  }
  close_socket(t->query_sock);
  close_socket(t->announce_sock);
  std::erase(g_transports, t);
  delete t;
  if (--g_enet_users == 0) enet_deinitialize();
}

bool enet_open_transport(const NetConfig& config, NetTransport& out) {
  if (g_enet_users == 0 && enet_initialize() != 0) return false;
  ++g_enet_users;
  Transport* t = new Transport;
  t->cfg = config;
  g_transports.push_back(t);
  out = NetTransport{};
  out.self = t;
  out.connections = op_connections;
  out.init_connection = op_init_connection;
  out.enum_sessions = op_enum_sessions;
  out.join = op_join;
  out.create = op_create;
  out.close = op_close;
  out.get_desc = op_get_desc;
  out.set_desc = op_set_desc;
  out.players = op_players;
  out.create_player = op_create_player;
  out.destroy_player = op_destroy_player;
  out.rename_player = op_rename_player;
  out.set_player_data = op_set_player_data;
  out.send = op_send;
  out.receive = op_receive;
  out.poll = op_poll;
  out.counters = op_counters;
  out.release = op_release;
  return true;
}

// Static, so the pointer handed out by the entry point stays valid as long as the module is
// loaded.
const NetworkBackendTable kTable = {enet_open_transport};

}  // namespace
}  // namespace velmo

// The module's one entry point (see platform/backend_module.hpp).
extern "C" __attribute__((visibility("default"))) const void* velmo_backend_table() { return &velmo::kTable; }
