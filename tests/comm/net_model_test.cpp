// The network model over a scripted transport: what the program sees of players,
// session values, messages and notices, whatever the network does.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "authoring/builder.hpp"
#include "authoring/image.hpp"
#include "comm/net.hpp"
#include "loader/program.hpp"
#include "runtime/engine.hpp"
#include "runtime/little_endian.hpp"

namespace velmo {
namespace {

// A transport whose players, events and sent messages the test sets and reads.
struct Fake {
  bool hosting = false;
  NetSessionDesc desc;
  int set_desc_calls = 0;
  std::vector<NetPlayerInfo> players;
  std::vector<NetEvent> events;
  struct Sent {
    uint32_t from, to;
    std::vector<uint8_t> bytes;
  };
  std::vector<Sent> sent;
  uint32_t next_id = 100;
  std::vector<NetAppId> apps;  // every identifier the model looked for or made a session of
};

Fake& F(void* s) { return *static_cast<Fake*>(s); }

NetTransport fake_transport(Fake& f) {
  NetTransport t;
  t.self = &f;
  t.connections = [](void*) { return std::vector<std::string>{"TCP/IP (UDP, local network)"}; };
  t.init_connection = [](void*, int i) { return i == 0; };
  t.enum_sessions = [](void* s, const NetAppId& app, std::vector<NetSessionInfo>& out) {
    F(s).apps.push_back(app);
    out.clear();
    return NetEnumResult::ok;
  };
  t.join = [](void*, const NetAppId&, const NetInstance&, NetSessionDesc&) { return false; };
  t.create = [](void* s, const NetAppId& app, const std::string&, const NetSessionDesc& d) {
    F(s).apps.push_back(app);
    F(s).hosting = true;
    F(s).desc = d;
    return true;
  };
  t.close = [](void* s) { F(s).hosting = false; };
  t.get_desc = [](void* s, NetSessionDesc& d) {
    d = F(s).desc;
    return true;
  };
  t.set_desc = [](void* s, const NetSessionDesc& d) {
    F(s).desc = d;
    ++F(s).set_desc_calls;
    return true;
  };
  t.players = [](void* s, std::vector<NetPlayerInfo>& out) {
    out = F(s).players;
    return true;
  };
  t.create_player = [](void* s, const std::string& name, const NetPlayerData& data, uint32_t& id) {
    id = F(s).next_id++;
    F(s).players.push_back({id, name, data});
    return true;
  };
  t.destroy_player = [](void* s, uint32_t id) { std::erase_if(F(s).players, [&](const NetPlayerInfo& p) { return p.id == id; }); };
  t.rename_player = [](void* s, uint32_t id, const std::string& name) {
    for (NetPlayerInfo& p : F(s).players)
      if (p.id == id) p.name = name;
    return true;
  };
  t.set_player_data = [](void* s, uint32_t id, const NetPlayerData& d) {
    for (NetPlayerInfo& p : F(s).players)
      if (p.id == id) p.data = d;
    return true;
  };
  t.send = [](void* s, uint32_t from, uint32_t to, const uint8_t* b, size_t n) {
    F(s).sent.push_back({from, to, std::vector<uint8_t>(b, b + n)});
    return true;
  };
  t.receive = [](void* s, NetEvent& out) {
    if (F(s).events.empty()) return false;
    out = F(s).events.front();
    F(s).events.erase(F(s).events.begin());
    return true;
  };
  t.poll = [](void*) {};
  t.counters = [](void*) { return NetCounters{}; };
  t.release = [](void*) {};
  return t;
}

NetPlayerData number(int32_t n) {
  NetPlayerData d{};
  write_u32(d.data(), uint32_t(n));
  return d;
}

std::vector<uint8_t> msg(int16_t from, std::vector<uint8_t> items) {
  std::vector<uint8_t> m;
  append_u16(m, uint16_t(from));
  for (uint8_t b : items) m.push_back(b);
  return m;
}

Fake* g_fake = nullptr;
bool g_init_works = true;
bool open_fake(const NetConfig&, NetTransport& out) {
  if (g_fake == nullptr) return false;
  out = fake_transport(*g_fake);
  if (!g_init_works) out.init_connection = [](void*, int) { return false; };
  return true;
}

struct NetModelOverFake : ::testing::Test {
  std::unique_ptr<Engine> engine = std::make_unique<Engine>();
  Engine& e = *engine;
  Fake fake;
  void SetUp() override {
    g_fake = &fake;
    g_init_works = true;
    net_state(e).open_transport = open_fake;
    net_select_connection(e, Text::from_cstr(" my tcp "));
  }
  void TearDown() override {
    net_cleanup(e);
    g_fake = nullptr;
  }
  std::string players() { return std::string(net_players_text(e).view()); }
  void stale() { net_state(e).player_valid = 0; }
};

TEST_F(NetModelOverFake, HostCreatesAndOwnsTheSessionValues) {
  EXPECT_EQ(std::string(net_connection_name(e).view()), "TCP/IP (UDP, local network)");  // by the word "TCP"
  net_session_value_set(e, 0, 123);  // before any session: the values it starts with
  net_open_session(e, Text::from_cstr("  Game "));
  EXPECT_TRUE(fake.hosting);
  EXPECT_TRUE(net_state(e).host);
  EXPECT_EQ(std::string(net_state(e).open_session.view()), "Game");
  EXPECT_EQ(net_value(fake.desc, 0), 123);
  net_session_flag_set(e, 3, true);
  EXPECT_EQ(fake.set_desc_calls, 1);
  net_session_flag_set(e, 3, true);  // no change, nothing written
  EXPECT_EQ(fake.set_desc_calls, 1);
  EXPECT_TRUE(net_flag(fake.desc, 3));
  net_max_players_set(e, 2000000);
  EXPECT_EQ(fake.desc.max_players, 0u);
  net_set_player(e, Text::from_cstr("Kid"));
  fake.players.push_back({200, "Other", number(1)});
  stale();
  net_max_players_set(e, 1);  // raised to the players there are
  EXPECT_EQ(fake.desc.max_players, 2u);
}

TEST_F(NetModelOverFake, MembersCannotChangeTheDescription) {
  net_open_session(e, Text::from_cstr("Game"));
  net_state(e).host = false;  // as a member
  const NetSessionDesc before = fake.desc;
  net_session_value_set(e, 1, 5);
  net_session_flag_set(e, 1, true);
  net_max_players_set(e, 4);
  EXPECT_EQ(fake.desc, before);
  EXPECT_EQ(fake.set_desc_calls, 0);
}

TEST_F(NetModelOverFake, PlayersGetUniqueNamesAndDuplicateNumbersMoveTheLaterPlayer) {
  net_open_session(e, Text::from_cstr("Game"));
  fake.players.push_back({50, "Kid", number(0)});
  net_set_player(e, Text::from_cstr("Kid"));
  NetState& n = net_state(e);
  EXPECT_EQ(std::string(n.own_name.view()), "Kid 2");
  EXPECT_EQ(n.own_number, 1);
  EXPECT_EQ(players(), "Kid\r\nKid 2\r\n");
  // Somebody else with a smaller id claims number 1: the own player moves to 2.
  fake.players.push_back({60, "Ann", number(1)});
  stale();
  EXPECT_EQ(players(), "Kid\r\nAnn\r\nKid 2\r\n");
  EXPECT_EQ(n.own_number, 2);
  EXPECT_EQ(read_i32(fake.players[1].data.data()), 2);
  // A player with a larger id and a taken number is not listed until it moves; numbers
  // out of range never are.
  fake.players.push_back({300, "Late", number(0)});
  fake.players.push_back({301, "Huge", number(1 << 30)});
  stale();
  EXPECT_EQ(players(), "Kid\r\nAnn\r\nKid 2\r\n");
  // A gap shows as an empty line.
  std::erase_if(fake.players, [](const NetPlayerInfo& p) { return p.id == 60; });
  stale();
  EXPECT_EQ(players(), "Kid\r\n\r\nKid 2\r\n");
  // The own player gone from the session: forgotten.
  std::erase_if(fake.players, [&](const NetPlayerInfo& p) { return p.id == n.own_id; });
  stale();
  players();
  EXPECT_FALSE(n.own_exists);
  EXPECT_EQ(n.own_number, -1);
}

TEST_F(NetModelOverFake, MessagesAreBuiltSentAndReadAsTheProgramWroteThem) {
  net_open_session(e, Text::from_cstr("Game"));
  const double x = 2.5;
  net_append(e, &x, 8);  // no own player yet: nothing added
  net_send(e, nullptr);
  EXPECT_TRUE(fake.sent.empty());
  fake.players.push_back({50, "Other", number(0)});
  net_set_player(e, Text::from_cstr("Me"));
  net_send(e, nullptr);  // nothing appended: nothing sent
  EXPECT_TRUE(fake.sent.empty());
  net_append(e, &x, 8);
  const double own = 1;
  net_send(e, &own);  // to the own number: nothing sent
  EXPECT_TRUE(fake.sent.empty());
  const double zero = 0, nobody = 7;
  net_send(e, &zero);
  ASSERT_EQ(fake.sent.size(), 1u);
  EXPECT_EQ(fake.sent[0].to, 50u);
  EXPECT_EQ(read_u16(fake.sent[0].bytes.data()), 1u);
  EXPECT_EQ(fake.sent[0].bytes.size(), 10u);
  const uint8_t b = 9;
  net_append(e, &b, 1);
  net_send(e, &nobody);  // a number not in use: everybody
  EXPECT_EQ(fake.sent[1].to, 0u);
  EXPECT_EQ(fake.sent[1].bytes.size(), 3u);

  // Receiving: notices are consumed, the own number's messages skipped, short ones end
  // the call.
  std::vector<uint8_t> item(8);
  const double y = -4;
  std::memcpy(item.data(), &y, 8);
  item.insert(item.end(), {'h', 'i', 0, 1, 200});
  net_state(e).host = false;  // until the notice below
  fake.events = {
      {NetEventKind::player_renamed, 50, {}},
      {NetEventKind::message, 0, msg(1, {1, 2, 3})},
      {NetEventKind::message, 50, msg(0, item)},
      {NetEventKind::message, 50, msg(0, {})},
      {NetEventKind::host_migrated, 0, {}},
  };
  EXPECT_EQ(net_receive(e), 0);
  EXPECT_EQ(net_read_number(e), -4);
  EXPECT_EQ(std::string(net_read_text(e).view()), "hi");
  EXPECT_TRUE(net_read_logic(e));
  EXPECT_EQ(net_read_byte(e), 200);
  EXPECT_EQ(net_read_number(e), 0);  // past the end
  EXPECT_TRUE(net_read_text(e).empty());
  EXPECT_FALSE(net_read_logic(e));
  EXPECT_EQ(net_receive(e), -1);  // the 2-byte message
  EXPECT_FALSE(net_state(e).host);
  EXPECT_EQ(net_receive(e), -1);  // the notice, then nothing
  EXPECT_TRUE(net_state(e).host);
  // A Number cut short reads its missing bytes as 0.
  fake.events = {{NetEventKind::message, 50, msg(0, {0, 0, 0, 0, 0, 0, 0xF0})}};
  EXPECT_EQ(net_receive(e), 0);
  const uint8_t padded[8] = {0, 0, 0, 0, 0, 0, 0xF0, 0};
  EXPECT_EQ(net_read_number(e), read_f64(padded));
  EXPECT_EQ(net_read_byte(e), 0);
}

// A program's sessions are those of its main function's name (the GLOBAL declaration of
// LOCAL element 0), whatever caption the LOCAL definition itself has; in another language
// the name, and so the program, is another.
TEST(NetModelOfAProgram, SessionsGoByTheMainFunctionsName) {
  ProgramImage img;
  SourceError err;
  ASSERT_TRUE(build_program("program\n  languages 9 7\nfunction \"Snake\"\n  do\n", "snake.vsrc", img, err))
      << err.text();
  ASSERT_EQ(img.global.size(), 1u);
  ASSERT_EQ(img.languages.size(), 2u);
  const int32_t name = img.global[0].caption;
  img.languages[1].texts[size_t(name)] = "Schlange";
  for (LanguageBlock& b : img.languages) b.texts.push_back("Worm");
  const int32_t other = int32_t(img.languages[0].texts.size() - 1);
  struct Case {
    const char* name;
    int32_t local_caption;
  } const cases[] = {
      {"the definition has the same caption", img.local[0].caption},
      {"the definition has none, as other tools write it", -1},
      {"the definition has another caption", other},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProgramImage copy = img;
    copy.local[0].caption = c.local_caption;
    const std::vector<uint8_t> bytes = write_image(copy, kDefaultScrambleKey);
    auto engine = std::make_unique<Engine>();
    Engine& e = *engine;
    e.rt.language.start_index = language_row(9);
    select_language(e.rt.language, e.rt.language.start_index);
    ASSERT_EQ(open_container(bytes.data(), bytes.size(), e.rt.container), ContainerStatus::ok);
    load_program(e);
    EXPECT_EQ(std::string(program_caption(e).view()), "Snake");

    Fake fake;
    g_fake = &fake;
    g_init_works = true;
    net_state(e).open_transport = open_fake;
    net_select_connection(e, Text::from_cstr("TCP"));
    net_open_session(e, Text::from_cstr("Game"));
    EXPECT_TRUE(fake.hosting);
    ASSERT_FALSE(fake.apps.empty());
    for (const NetAppId& a : fake.apps) EXPECT_EQ(a, net_app_id("Snake"));
    net_open_session(e, Text());
    set_language(e, 7);
    fake.apps.clear();
    net_open_session(e, Text::from_cstr("Spiel"));
    ASSERT_FALSE(fake.apps.empty());
    for (const NetAppId& a : fake.apps) EXPECT_EQ(a, net_app_id("Schlange"));
    net_cleanup(e);
    g_fake = nullptr;
    set_language(e, 9);
  }
}

// Without a network (no transport, or a connection that cannot start) the lists stay
// empty and the commands do nothing.
TEST(NetModelWithoutNetwork, ListsStayEmptyAndCommandsDoNothing) {
  for (bool transport : {false, true}) {
    auto engine = std::make_unique<Engine>();
    Engine& e = *engine;
    Fake fake;
    g_fake = transport ? &fake : nullptr;
    g_init_works = false;
    net_state(e).open_transport = open_fake;
    EXPECT_EQ(std::string(net_connections_text(e).view()), transport ? "TCP/IP (UDP, local network)\r\n" : "");
    net_select_connection(e, Text::from_cstr("TCP"));
    EXPECT_TRUE(net_connection_name(e).empty());
    EXPECT_TRUE(net_sessions_text(e).empty());
    net_open_session(e, Text::from_cstr("Game"));
    EXPECT_TRUE(net_state(e).open_session.empty());
    EXPECT_FALSE(fake.hosting);
    net_set_player(e, Text::from_cstr("Kid"));
    EXPECT_EQ(net_state(e).own_number, -1);
    EXPECT_TRUE(net_players_text(e).empty());
    const uint8_t b = 1;
    net_append(e, &b, 1);
    net_send(e, nullptr);
    EXPECT_TRUE(fake.sent.empty());
    EXPECT_EQ(net_receive(e), -1);
    net_cleanup(e);
    g_fake = nullptr;
    g_init_works = true;
  }
}

}  // namespace
}  // namespace velmo
