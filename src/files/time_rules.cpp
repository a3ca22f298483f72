// Elements of date and time. Time values are Numbers of seconds since 1601 in local time.
#include "exec/run.hpp"
#include "files/file_rules.hpp"
#include "files/time_values.hpp"
#include "graphics/frame_loop.hpp"
#include "runtime/engine.hpp"

namespace velmo {
namespace {

// The field rules below carry these values as their extra, and number_field compares its item's
// param with them.
enum Field : int32_t { kYear, kMonth, kDay, kWeekday, kHour, kMinute, kSecond, kMs };

// Runs one operand and splits its value, so a caller must call it just once for each operand in
// its rule.
CalendarFields fields_of(Engine& e) { return split_file_time(file_time_of(run_number(e))); }

// A run of virtual time (headless, or given --start-time) reads a clock that starts at its
// start time and advances with the ticks, so that it repeats itself.
double number_now(Engine& e) {
  if (!e.rt.start_time) return time_now_value();
  const int64_t ticks = e.display ? e.display->frame.ticks : 0;
  const int64_t ms = ticks * int64_t(e.display ? e.display->frame.timer_ms : e.rt.timer_ms);
  return time_value_of(file_time_of(*e.rt.start_time) + ms * 10000);
}

// Setting the clock is for the desktop only: a headless run (a test) never changes the
// machine's clock. A refusal sets the file error flag.
void exec_set_now(Engine& e) {
  // The operand is run before the headless test, so its evaluation takes place even when the clock
  // is left alone.
  const double v = run_number(e);
  if (e.rt.options.headless || !set_system_clock(v)) e.files.error = true;
}

double number_to_utc(Engine& e) { return local_to_utc(run_number(e)); }
double number_from_utc(Engine& e) { return utc_to_local(run_number(e)); }

// One routine serves all eight field rules, 495 to 502; the item's param tells them apart.
double number_field(Engine& e) {
  const int32_t which = own_item(e).param;
  const CalendarFields c = fields_of(e);
  switch (which) {
    case kYear: return c.year;
    case kMonth: return c.month;
    case kDay: return c.day;
    case kWeekday: return c.weekday;
    case kHour: return c.hour;
    case kMinute: return c.minute;
    case kSecond: return c.second;
    default: return c.ms;
  }
}

void text_time(Engine& e, Text& out) {
  const TimeText form = TimeText(own_item(e).param);
  out = time_text(fields_of(e), form);
}

// time_make: the seven parts in order, each with its default.
double number_make(Engine& e) {
  double p[7];
  // A loop and not seven calls in the argument list: C++ leaves the order of argument evaluation
  // open, and the operands must be run in the order compile_make emitted them.
  for (double& v : p) v = run_number(e);
  return time_make(p[0], p[1], p[2], p[3], p[4], p[5], p[6]);
}

constexpr RuleParam kMakeParams[7] = {{488, Category::number, 1601}, {489, Category::number, 1},
                                      {490, Category::number, 1},    {491, Category::number, 0},
                                      {492, Category::number, 0},    {493, Category::number, 0},
                                      {494, Category::number, 0}};
bool compile_make(Engine& e, int32_t element, const Rule& rule) {
  emit(e, rule.fn);
  for (const RuleParam& p : kMakeParams) parameter_operand(e, element, 20000 + p.id, p.category, p.def);
  return true;
}

Rule none(int32_t id, AnyRoutine fn) {
  Rule r;
  r.id = id;
  r.form = Form::none;
  r.fn = fn;
  return r;
}
// A rule with one number operand. extra lets several rules share one routine.
Rule unary(int32_t id, AnyRoutine fn, int32_t extra = 0) {
  Rule r;
  r.id = id;
  r.form = Form::unary;
  r.fn = fn;
  r.operand = Category::number;
  r.extra = extra;
  return r;
}

const Rule kNumberRules[] = {
    none(484, R(number_now)),
    unary(485, R(number_to_utc)),
    unary(486, R(number_from_utc)),
    {.id = 487, .form = Form::custom, .fn = R(number_make), .custom = compile_make, .parts = kMakeParams},
    unary(495, R(number_field), kYear),
    unary(496, R(number_field), kMonth),
    unary(497, R(number_field), kDay),
    unary(498, R(number_field), kWeekday),
    unary(499, R(number_field), kHour),
    unary(500, R(number_field), kMinute),
    unary(501, R(number_field), kSecond),
    unary(502, R(number_field), kMs),
};

// The extra is a TimeText value, which text_time casts back, so these entries and that enum must
// change together.
const Rule kTextRules[] = {
    unary(503, R(text_time), int32_t(TimeText::date_dmy)),
    unary(504, R(text_time), int32_t(TimeText::date_mdy)),
    unary(505, R(text_time), int32_t(TimeText::date_ymd)),
    unary(506, R(text_time), int32_t(TimeText::clock_24)),
    unary(507, R(text_time), int32_t(TimeText::clock_12)),
};

// Id 484 also stands for number_now; the category in kSets keeps reading and setting the clock
// apart.
const Rule kCommandRules[] = {unary(484, R(exec_set_now))};

const RuleSet kSets[] = {
    {Category::number, kNumberRules},
    {Category::text, kTextRules},
    {Category::command, kCommandRules},
};

}  // namespace

// The span refers to static tables, so it stays valid while the program runs.
std::span<const RuleSet> time_rules() { return kSets; }

}  // namespace velmo
