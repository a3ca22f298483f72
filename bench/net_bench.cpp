// Network games on loopback, three processes: a host that only relays, an echo member
// that sends every message back to its sender, and this process as the third member.
//   BM_NetRoundTrip: one message to the echo member and its answer, both through the host.
//   BM_NetMessages: messages per second from this process to the echo member (a batch of
//   1000, timed until the echo of the batch's last message comes back).
// Each process polls its transport in a busy loop; inside the engine a transport is
// polled every tick and whenever the program asks for its messages.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "platform/network.hpp"

namespace velmo {
namespace {

NetAppId kApp = {'V', 'e', 'l', 'm', 'b', 'e', 'n', 'c', 'h', 0, 1, 2, 3, 4, 5, 6};

NetConfig config() {
  NetConfig c;
  c.loopback_only = true;
  c.discovery_port = uint16_t(41000 + (getpid() % 500) * 16);
  return c;
}

std::vector<uint8_t> message(uint16_t number, uint8_t kind, size_t size = 16) {
  std::vector<uint8_t> m(size, 0);
  m[0] = uint8_t(number);
  m[1] = uint8_t(number >> 8);
  m[2] = kind;  // 1: answer me, 0: do not
  return m;
}

bool find_and_join(NetTransport& t) {
  std::vector<NetSessionInfo> found;
  for (int i = 0; i < 5000 && found.empty(); ++i) {
    t.enum_sessions(t.self, kApp, found);
    t.poll(t.self);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  NetSessionDesc d;
  return !found.empty() && t.join(t.self, kApp, found[0].instance, d);
}

[[noreturn]] void run_host(const NetConfig& c) {
  NetTransport t;
  if (!open_enet_transport(c, t) || !t.init_connection(t.self, 0) || !t.create(t.self, kApp, "bench", {})) _exit(1);
  NetEvent ev;
  for (;;) {
    t.poll(t.self);
    while (t.receive(t.self, ev)) {
    }
  }
}

[[noreturn]] void run_echo(const NetConfig& c) {
  NetTransport t;
  uint32_t me = 0;
  if (!open_enet_transport(c, t) || !t.init_connection(t.self, 0) || !find_and_join(t) ||
      !t.create_player(t.self, "echo", {1, 0, 0, 0}, me))
    _exit(1);
  NetEvent ev;
  for (;;) {
    t.poll(t.self);
    while (t.receive(t.self, ev)) {
      if (ev.kind != NetEventKind::message || ev.bytes.size() < 3 || ev.bytes[2] == 0) continue;
      ev.bytes[0] = 1;
      ev.bytes[1] = 0;
      t.send(t.self, me, ev.from, ev.bytes.data(), ev.bytes.size());
    }
  }
}

struct Trio {
  pid_t host = -1, echo = -1;
  NetTransport t;
  uint32_t me = 0, echo_id = 0;
  bool ok = false;

  Trio() {
    const NetConfig c = config();
    host = fork();
    if (host == 0) run_host(c);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    echo = fork();
    if (echo == 0) run_echo(c);
    if (!open_enet_transport(c, t) || !t.init_connection(t.self, 0) || !find_and_join(t) ||
        !t.create_player(t.self, "bench", {2, 0, 0, 0}, me))
      return;
    std::vector<NetPlayerInfo> players;
    for (int i = 0; i < 5000 && echo_id == 0; ++i) {
      t.poll(t.self);
      t.players(t.self, players);
      for (const NetPlayerInfo& p : players)
        if (p.name == "echo") echo_id = p.id;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ok = echo_id != 0;
  }
  ~Trio() {
    t.release(t.self);
    for (pid_t p : {host, echo})
      if (p > 0) {
        kill(p, SIGKILL);
        waitpid(p, nullptr, 0);
      }
  }
  bool await_echo() {
    NetEvent ev;
    for (long i = 0; i < 200000000; ++i) {
      while (t.receive(t.self, ev))
        if (ev.kind == NetEventKind::message && ev.from == echo_id) return true;
      t.poll(t.self);
    }
    return false;
  }
};

void BM_NetRoundTrip(benchmark::State& state) {
  Trio trio;
  if (!trio.ok) {
    state.SkipWithError("the session could not be set up");
    return;
  }
  const std::vector<uint8_t> m = message(2, 1);
  for (auto _ : state) {
    trio.t.send(trio.t.self, trio.me, trio.echo_id, m.data(), m.size());
    if (!trio.await_echo()) {
      state.SkipWithError("no echo");
      return;
    }
  }
}
BENCHMARK(BM_NetRoundTrip)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(1.0);

void BM_NetMessages(benchmark::State& state) {
  Trio trio;
  if (!trio.ok) {
    state.SkipWithError("the session could not be set up");
    return;
  }
  constexpr int kBatch = 1000;
  const std::vector<uint8_t> quiet = message(2, 0, size_t(state.range(0)));
  const std::vector<uint8_t> last = message(2, 1, size_t(state.range(0)));
  for (auto _ : state) {
    for (int i = 0; i < kBatch - 1; ++i) {
      trio.t.send(trio.t.self, trio.me, trio.echo_id, quiet.data(), quiet.size());
      if (i % 64 == 0) trio.t.poll(trio.t.self);
    }
    trio.t.send(trio.t.self, trio.me, trio.echo_id, last.data(), last.size());
    if (!trio.await_echo()) {
      state.SkipWithError("no echo");
      return;
    }
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
  state.SetBytesProcessed(state.iterations() * kBatch * state.range(0));
}
BENCHMARK(BM_NetMessages)->Arg(16)->Arg(1024)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace velmo
