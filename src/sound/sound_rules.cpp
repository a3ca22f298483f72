// Elements of sounds: the Sound-valued functions (conversions, joining, speed, tone,
// copy), the number and logic properties, identity, and the commands and functions of
// playback (sound_play, sound_stop, sound_position, sound_pause, sound_test).
#include "sound/sound_rules.hpp"

#include <cmath>

#include "compiler/compiler.hpp"
#include "graphics/frame_loop.hpp"
#include "runtime/engine.hpp"
#include "sound/mixer.hpp"
#include "sound/sound_run.hpp"

namespace velmo {
namespace {

// ---- Sound values ----

void sound_empty(Engine&, Sound& out) { out.reset(); }

// Convert is a template argument, so each conversion becomes a separate routine with the plain
// (Engine&, Sound&) shape that the rule table stores.
template <Sound (*Convert)(const Sound&)>
void sound_convert(Engine& e, Sound& out) {
  Sound s = sound_operand(e);
  out = Convert(s);
}
// Binds the rate at compile time, because sound_convert accepts only functions that take a single
// sound.
template <int32_t Rate>
Sound resample_to(const Sound& s) {
  return sound_resample(s, Rate);
}
// Lets sound_convert serve the join of a single operand, which reads no count and hands the sound
// on as it is.
Sound same(const Sound& s) { return s; }

// Operand list: the operands joined in order (item parameter: the count less one).
void sound_add(Engine& e, Sound& out) {
  // One operand is run before the loop and `more` inside it: a parameter of 2 means three
  // operands, joined from the left as (a + b) + c.
  int32_t more = own_item(e).param;
  Sound joined = sound_operand(e);
  while (more-- > 0) {
    Sound next = sound_operand(e);
    joined = sound_join(joined, next);
  }
  out = joined;
}

void sound_speed(Engine& e, Sound& out) {
  Sound s = sound_operand(e);
  const double factor = run_number(e);
  out = sound_change_speed(s, factor);
}

void sound_tone(Engine& e, Sound& out) {
  // Two statements fix the order of evaluation. As arguments of one call, the two run_number calls
  // could run in either order in C++ and swap the values.
  const double f = run_number(e);
  const double d = run_number(e);
  out = sound_make_tone(f, d);
}

// ---- properties ----

template <double (*Of)(const SoundObject&)>
double number_of_operand(Engine& e) {
  // The local keeps its reference to the object while Of reads through it.
  Sound s = sound_operand(e);
  return Of(*s);
}
template <double (*Of)(const SoundObject&)>
double number_of_empty(Engine&) {
  // A default-made Sound is dereferenced without a check, so it has to refer to a real object. The
  // temporary lives until the full expression ends, which covers the call to Of.
  return Of(*Sound());
}
double bits_of(const SoundObject& s) { return s.bits; }
double rate_of(const SoundObject& s) { return s.rate; }
bool stereo_operand(Engine& e) { return sound_operand(e)->channels == 2; }
bool stereo_empty(Engine&) { return Sound()->channels == 2; }

// Identity: all the same object, stopping at the first that differs.
bool sound_equal(Engine& e) {
  int32_t left = own_item(e).param;
  Sound first = sound_operand(e);
  while (left > 0) {
    --left;
    Sound next = sound_operand(e);
    // Objects are compared, not samples: two sounds with the same data in separate objects count
    // as different.
    if (!first.same_object(next)) {
      // `left` already excludes the operand just run. With three operands and a difference at the
      // second, it is 1 and the unrun third must be skipped; at the last operand it is 0 and
      // nothing remains to skip.
      if (left > 0) skip_here(e);
      return false;
    }
  }
  return true;
}
// A lone operand has nothing to be compared with, so the answer is whether it is the empty sound.
bool sound_equal1(Engine& e) { return sound_operand(e).is_empty_object(); }

// ---- playback ----

SoundOutput* output(Engine& e) { return e.sound_output; }

// Rounds to a whole number, with halves going to the even neighbour in the default rounding mode
// (2.5 gives 2, 3.5 gives 4). The negated test also catches NaN; it and values such as 3e9 become
// INT32_MIN, since converting them to int32_t would be undefined.
int32_t repeat_count(double v) {
  const double r = std::nearbyint(v);
  if (!(r >= -2147483648.0 && r <= 2147483647.0)) return INT32_MIN;
  return int32_t(r);
}

// The reads must follow the order of kSoundPlayParams. Volume, balance, speed and repeats are all
// numbers, so a mismatch would silently put values in the wrong fields.
void exec_sound_play(Engine& e) {
  Sound s = sound_operand(e);
  PlayRequest r;
  r.volume = run_number(e);
  r.balance = run_number(e);
  r.speed = run_number(e);
  r.repeats = repeat_count(run_number(e));
  r.restart = run_logic(e);
  // The output may be null. It is tested only after all operands have run, so they are evaluated
  // with or without an output.
  if (SoundOutput* o = output(e)) sound_play(*o, s, r);
}

void exec_sound_stop_one(Engine& e) {
  Sound s = sound_operand(e);
  if (SoundOutput* o = output(e)) sound_stop_one(*o, s);
}
void exec_sound_stop_all(Engine& e) {
  if (SoundOutput* o = output(e)) sound_stop_all(*o);
}

void exec_sound_position(Engine& e) {
  const double x = run_number(e);
  if (SoundOutput* o = output(e)) sound_set_position(*o, x);
}
double number_sound_position(Engine& e) {
  SoundOutput* o = output(e);
  return o ? sound_get_position(*o) : 0;
}

void exec_sound_pause_to(Engine& e) {
  const bool on = run_logic(e);
  if (SoundOutput* o = output(e)) sound_set_pause(*o, on);
}
void exec_sound_pause_toggle(Engine& e) {
  if (SoundOutput* o = output(e)) sound_set_pause(*o, !o->paused);
}
bool logic_sound_pause(Engine& e) {
  SoundOutput* o = output(e);
  return o && o->paused;
}

bool logic_sound_test_of(Engine& e) {
  // Run before the test for an output, because the short-circuiting && below would otherwise skip
  // the operand.
  Sound s = sound_operand(e);
  SoundOutput* o = output(e);
  return o && sound_is_playing(*o, s);
}
bool logic_sound_test(Engine& e) {
  SoundOutput* o = output(e);
  return o && sound_is_playing(*o);
}

// Writing a sound to the write file: the operand is evaluated, nothing is written.
void exec_file_sound(Engine& e) { Sound s = sound_operand(e); }

// ---- the tables ----

// sound_play's six parameters, evaluated in this order whatever their order in the tree.
constexpr RuleParam kSoundPlayParams[] = {{398, Category::sound},     {399, Category::number, 1},
                                          {400, Category::number, 0}, {713, Category::number, 1},
                                          {384, Category::number, 1}, {401, Category::logic, 1}};
// Emits the routine first, then its six operands in table order, the order in which
// exec_sound_play takes them. Parameter ids are passed with 20000 added, so 398 becomes 20398.
bool compile_sound_play(Engine& e, int32_t element, const Rule&) {
  emit(e, exec_sound_play);
  for (const RuleParam& p : kSoundPlayParams) parameter_operand(e, element, 20000 + p.id, p.category, p.def);
  return true;
}

// The preprocessor splits arguments at commas outside parentheses, so a function with two template
// arguments could not be passed here directly.
#define SOUND_UNARY(id_, fn_) \
  {.id = id_, .form = Form::unary, .fn = R(sound_convert<fn_>), .operand = Category::sound}

const Rule kSoundRules[] = {
    {.id = -1, .form = Form::none, .fn = R(sound_empty)},
    {.id = 479, .form = Form::none, .fn = R(sound_empty)},
    SOUND_UNARY(534, sound_to_8bit),
    SOUND_UNARY(535, sound_to_16bit),
    SOUND_UNARY(536, sound_to_stereo),
    SOUND_UNARY(537, sound_to_mono),
    SOUND_UNARY(538, resample_to<11025>),
    SOUND_UNARY(539, resample_to<22050>),
    SOUND_UNARY(540, resample_to<44100>),
    SOUND_UNARY(714, sound_make_copy),
    SOUND_UNARY(728, sound_decode),
    {.id = 541, .form = Form::operator_list, .fn = R(sound_add), .fn1 = R(sound_convert<same>),
     .operand = Category::sound},
    {.id = 542, .form = Form::params, .fn = R(sound_speed),
     .params = {{543, Category::sound}, {544, Category::number, 1}}, .param_count = 2},
    {.id = 545, .form = Form::params, .fn = R(sound_tone),
     .params = {{546, Category::number, 1000}, {547, Category::number, 1}}, .param_count = 2},
};

#undef SOUND_UNARY

// In the optional rows fn runs an operand and fn1 runs none, answering for the empty sound
// instead.
const Rule kNumberRules[] = {
    {.id = 530, .form = Form::optional, .fn = R(number_of_operand<bits_of>), .fn1 = R(number_of_empty<bits_of>),
     .operand = Category::sound},
    {.id = 531, .form = Form::optional, .fn = R(number_of_operand<rate_of>), .fn1 = R(number_of_empty<rate_of>),
     .operand = Category::sound},
    {.id = 533, .form = Form::optional, .fn = R(number_of_operand<sound_seconds>),
     .fn1 = R(number_of_empty<sound_seconds>), .operand = Category::sound},
    {.id = 640, .form = Form::none, .fn = R(number_sound_position)},
};

const Rule kLogicRules[] = {
    {.id = 532, .form = Form::optional, .fn = R(stereo_operand), .fn1 = R(stereo_empty), .operand = Category::sound},
    {.id = 646, .form = Form::operator_list, .fn = R(sound_equal), .fn1 = R(sound_equal1), .operand = Category::sound},
    {.id = 641, .form = Form::none, .fn = R(logic_sound_pause)},
    {.id = 383, .form = Form::optional, .fn = R(logic_sound_test_of), .fn1 = R(logic_sound_test),
     .operand = Category::sound},
};

const Rule kCommandRules[] = {
    {.id = 299, .form = Form::custom, .custom = compile_sound_play, .parts = kSoundPlayParams},
    {.id = 300, .form = Form::optional, .fn = R(exec_sound_stop_one), .fn1 = R(exec_sound_stop_all),
     .operand = Category::sound},
    {.id = 640, .form = Form::unary, .fn = R(exec_sound_position), .operand = Category::number},
    {.id = 641, .form = Form::optional, .fn = R(exec_sound_pause_to), .fn1 = R(exec_sound_pause_toggle),
     .operand = Category::logic},
    {.id = 479, .form = Form::unary, .fn = R(exec_file_sound), .operand = Category::sound},
};

// An id is distinct only within its category: 640 reads the position as a number and sets it as a
// command, and 479 is the empty sound or the file command.
const RuleSet kSets[] = {
    {Category::sound, kSoundRules},
    {Category::number, kNumberRules},
    {Category::logic, kLogicRules},
    {Category::command, kCommandRules},
};

}  // namespace

// The span refers to an array with static storage, so it stays valid after the return.
std::span<const RuleSet> sound_rules() { return kSets; }

}  // namespace velmo
