// The arithmetic operators and the comparisons of two Numbers as the fused routines and
// Number loops compute them: exactly the general operators' results (b follows a).
#pragma once

namespace velmo::number_ops {

struct Add { static double op(double a, double b) { return a + b; } };
struct Sub { static double op(double a, double b) { return a - b; } };
struct Mul { static double op(double a, double b) { return a * b; } };
struct Div { static double op(double a, double b) { return a / b; } };

// The comparisons exactly as the chains test them; with NaN they differ from the obvious forms.
struct Eq { static bool op(double a, double b) { return !(b < a) && !(b > a); } };
struct Ne { static bool op(double a, double b) { return b < a || b > a; } };
struct Ge { static bool op(double a, double b) { return b <= a; } };
struct Le { static bool op(double a, double b) { return !(b < a); } };
struct Gt { static bool op(double a, double b) { return b < a; } };
struct Lt { static bool op(double a, double b) { return !(b <= a); } };

}  // namespace velmo::number_ops
