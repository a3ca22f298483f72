// Network games: elements 650-682. The session values and flags keep their index
// (0-7) in the item's parameter.
#include <cmath>

#include "comm/net.hpp"
#include "exec/run.hpp"

namespace velmo {
namespace {

// Several ids serve more than one category: 678 appends a Number as a command but reads one as a
// number, and 677 sends or receives. The id alone therefore does not pick a routine; the category
// of the table does.
constexpr int32_t kIdConnections = 650, kIdConnection = 651, kIdSessions = 652, kIdSession = 653;
// Only the first id of each run of eight is named. The values take 656-663 and the flags 664-671,
// so no other rule of the same category may use an id in those ranges.
constexpr int32_t kIdPlayers = 654, kIdPlayer = 655, kIdValue1 = 656, kIdFlag1 = 664;
constexpr int32_t kIdHost = 673, kIdMaxPlayers = 674, kIdPlayerIndex = 675, kIdMessage = 677;
constexpr int32_t kIdNumber = 678, kIdText = 679, kIdLogic = 680, kIdAddress = 681, kIdByte = 682;

// ---- texts ----
void text_connections(Engine& e, Text& out) { out = net_connections_text(e); }
void text_connection(Engine& e, Text& out) { out = net_connection_name(e); }
void text_sessions(Engine& e, Text& out) { out = net_sessions_text(e); }
void text_session(Engine& e, Text& out) { out = net_state(e).open_session; }
void text_players(Engine& e, Text& out) { out = net_players_text(e); }
void text_player(Engine& e, Text& out) {
  NetState& n = net_state(e);
  // Without a player of its own this gives an empty text, whatever own_name holds.
  out = n.own_exists ? n.own_name : Text();
}
void text_read(Engine& e, Text& out) { out = net_read_text(e); }
void text_address(Engine& e, Text& out) { out = net_address_text(e); }

// ---- commands ----
void exec_connection(Engine& e) {
  Text t;
  run_text(e, t);
  net_select_connection(e, t);
}
void exec_session(Engine& e) {
  Text t;
  run_text(e, t);
  net_open_session(e, t);
}
void exec_player(Engine& e) {
  Text t;
  run_text(e, t);
  net_set_player(e, t);
}
void exec_value(Engine& e) {
  // The index is taken before the operand runs, because running it moves the exec pointer on from
  // this item.
  const int i = own_item(e).param;
  net_session_value_set(e, i, run_number(e));
}
void exec_flag(Engine& e) {
  const int i = own_item(e).param;
  net_session_flag_set(e, i, run_logic(e));
}
void exec_max_players(Engine& e) { net_max_players_set(e, run_number(e)); }
void exec_send_to(Engine& e) {
  // The receiver's number is passed by address so that a null pointer can mean "no receiver
  // given", which is how exec_send_all calls net_send. Which of the two routines runs is settled
  // at compile time by Form::optional.
  const double to = run_number(e);
  net_send(e, &to);
}
void exec_send_all(Engine& e) { net_send(e, nullptr); }
void exec_append_number(Engine& e) {
  const double x = run_number(e);
  uint8_t b[8];
  // The bytes are copied as they lie in memory, so a Number takes eight bytes whatever its value.
  std::memcpy(b, &x, 8);  // little-endian IEEE double on every machine we build for
  net_append(e, b, 8);
}
void exec_append_text(Engine& e) {
  Text t;
  run_text(e, t);
  net_append(e, t.data(), size_t(t.length()));
  // The text is closed with a zero byte instead of being preceded by a length: "ab" appends 97,
  // 98, 0, and an empty text appends the zero alone.
  const uint8_t zero = 0;
  net_append(e, &zero, 1);
}
void exec_append_logic(Engine& e) {
  const uint8_t b = run_logic(e) ? 1 : 0;
  net_append(e, &b, 1);
}
void exec_append_byte(Engine& e) {
  const double x = run_number(e);
  uint8_t b = 0;
  // The limits are tested before the cast, as converting a double outside 0-255 to uint8_t is
  // undefined. 300 gives 255, 254.7 rounds to 255, 0.4 rounds to 0; negative numbers and NaN fail
  // both tests and keep the 0.
  if (x >= 255) b = 255;
  else if (x > 0) b = uint8_t(std::nearbyint(x));
  net_append(e, &b, 1);
}

// ---- numbers ----
double number_value(Engine& e) { return net_value(net_state(e).desc, own_item(e).param); }
double number_max_players(Engine& e) { return net_state(e).desc.max_players; }
double number_player_index(Engine& e) { return net_state(e).own_number; }
double number_receive(Engine& e) { return net_receive(e); }
double number_read(Engine& e) { return net_read_number(e); }
double number_read_byte(Engine& e) { return net_read_byte(e); }

// ---- logic ----
bool logic_flag(Engine& e) { return net_flag(net_state(e).desc, own_item(e).param); }
bool logic_host(Engine& e) { return net_state(e).host; }
bool logic_read(Engine& e) { return net_read_logic(e); }

// Eight rules in a row, for the eight session values or flags.
void eight(std::span<Rule> rules, int32_t first_id, Form form, AnyRoutine fn, Category operand) {
  // The span must hold at least eight rules, since nothing checks it here. With first_id 664, i =
  // 3 gives the rule for id 667 with extra 3, which reaches the routine as its item's parameter.
  for (int i = 0; i < 8; ++i) rules[size_t(i)] = Rule{.id = first_id + i, .form = form, .fn = fn, .operand = operand, .extra = i};
}

}  // namespace

std::span<const RuleSet> net_rules() {
  // Nine rules are written out and sixteen blanks follow for the values and flags. The tables are
  // static because install_rule_set keeps the address of each rule.
  static Rule command[] = {
      {.id = kIdConnection, .form = Form::unary, .fn = R(exec_connection), .operand = Category::text},
      {.id = kIdSession, .form = Form::unary, .fn = R(exec_session), .operand = Category::text},
      {.id = kIdPlayer, .form = Form::unary, .fn = R(exec_player), .operand = Category::text},
      {.id = kIdMaxPlayers, .form = Form::unary, .fn = R(exec_max_players), .operand = Category::number},
      {.id = kIdMessage, .form = Form::optional, .fn = R(exec_send_to), .fn1 = R(exec_send_all), .operand = Category::number},
      {.id = kIdNumber, .form = Form::unary, .fn = R(exec_append_number), .operand = Category::number},
      {.id = kIdText, .form = Form::unary, .fn = R(exec_append_text), .operand = Category::text},
      {.id = kIdLogic, .form = Form::unary, .fn = R(exec_append_logic), .operand = Category::logic},
      {.id = kIdByte, .form = Form::unary, .fn = R(exec_append_byte), .operand = Category::number},
      {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {},
  };
  // Five written rules, then eight blanks for the values.
  static Rule number[] = {
      {.id = kIdMaxPlayers, .form = Form::none, .fn = R(number_max_players)},
      {.id = kIdPlayerIndex, .form = Form::none, .fn = R(number_player_index)},
      {.id = kIdMessage, .form = Form::none, .fn = R(number_receive)},
      {.id = kIdNumber, .form = Form::none, .fn = R(number_read)},
      {.id = kIdByte, .form = Form::none, .fn = R(number_read_byte)},
      {}, {}, {}, {}, {}, {}, {}, {},
  };
  // Two written rules, then eight blanks for the flags.
  static Rule logic[] = {
      {.id = kIdHost, .form = Form::none, .fn = R(logic_host)},
      {.id = kIdLogic, .form = Form::none, .fn = R(logic_read)},
      {}, {}, {}, {}, {}, {}, {}, {},
  };
  // This table can be const, as it has no run of eight to fill in later.
  static const Rule text[] = {
      {.id = kIdConnections, .form = Form::none, .fn = R(text_connections)},
      {.id = kIdConnection, .form = Form::none, .fn = R(text_connection)},
      {.id = kIdSessions, .form = Form::none, .fn = R(text_sessions)},
      {.id = kIdSession, .form = Form::none, .fn = R(text_session)},
      {.id = kIdPlayers, .form = Form::none, .fn = R(text_players)},
      {.id = kIdPlayer, .form = Form::none, .fn = R(text_player)},
      {.id = kIdText, .form = Form::none, .fn = R(text_read)},
      {.id = kIdAddress, .form = Form::none, .fn = R(text_address)},
  };
  static bool filled = false;
  if (!filled) {
    filled = true;
    // The offsets count the rules written out above: in the command table values fill slots 9-16
    // and flags 17-24. Adding or removing a written rule means moving these offsets, or a run
    // would overwrite a rule or leave a blank with id 0.
    eight(std::span(command).subspan(9, 8), kIdValue1, Form::unary, R(exec_value), Category::number);
    eight(std::span(command).subspan(17, 8), kIdFlag1, Form::unary, R(exec_flag), Category::logic);
    // The operand category has no effect here, since compile() does not read it for Form::none.
    eight(std::span(number).subspan(5, 8), kIdValue1, Form::none, R(number_value), Category::number);
    eight(std::span(logic).subspan(2, 8), kIdFlag1, Form::none, R(logic_flag), Category::logic);
  }
  static const RuleSet sets[] = {
      {Category::command, command},
      {Category::number, number},
      {Category::logic, logic},
      {Category::text, text},
  };
  return sets;
}

}  // namespace velmo
