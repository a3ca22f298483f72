// Small builders of rule table lines, for the families whose tables read best as calls
// (`none(481, R(number_read_pos))`). Families that write their rules as designated
// initialisers need none of this.
#pragma once
#include <initializer_list>

#include "compiler/compiler.hpp"

namespace velmo::rules {

inline Rule constant(int32_t id, double value) {
  Rule r;
  r.id = id;
  r.form = Form::constant;
  r.value = value;
  return r;
}

inline Rule none(int32_t id, AnyRoutine fn, int32_t extra = 0) {
  Rule r;
  r.id = id;
  r.form = Form::none;
  r.fn = fn;
  r.extra = extra;
  return r;
}

inline Rule unary(int32_t id, AnyRoutine fn, Category operand = Category::number, int32_t extra = 0) {
  Rule r;
  r.id = id;
  r.form = Form::unary;
  r.fn = fn;
  r.operand = operand;
  r.extra = extra;
  return r;
}

// fn1 (may be null) replaces fn when exactly one operand compiled.
inline Rule operators(int32_t id, AnyRoutine fn, AnyRoutine fn1, Category operand) {
  Rule r;
  r.id = id;
  r.form = Form::operator_list;
  r.fn = fn;
  r.fn1 = fn1;
  r.operand = operand;
  return r;
}

inline Rule optional(int32_t id, AnyRoutine with_operand, AnyRoutine without, Category operand = Category::number) {
  Rule r;
  r.id = id;
  r.form = Form::optional;
  r.fn = with_operand;
  r.fn1 = without;
  r.operand = operand;
  return r;
}

inline Rule params(int32_t id, AnyRoutine fn, std::initializer_list<RuleParam> list) {
  Rule r;
  r.id = id;
  r.form = Form::params;
  r.fn = fn;
  for (const RuleParam& p : list) r.params[r.param_count++] = p;
  return r;
}

inline Rule custom(int32_t id, CustomCompile compile) {
  Rule r;
  r.id = id;
  r.form = Form::custom;
  r.custom = compile;
  return r;
}

}  // namespace velmo::rules
