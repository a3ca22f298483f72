// The engine state: one plain record per subsystem, grouped so that a test can make a
// fresh one. Exec routines receive it by reference.
#pragma once
#include <cstdint>

#include "compiler/compiler.hpp"
#include "console/console.hpp"
#include "exec/executor.hpp"
#include "loader/program.hpp"
#include "runtime/startup.hpp"
#include "values/text.hpp"
#include "values/typed_list.hpp"

namespace velmo {

// The typed lists: constants from the container first, then the storage of global
// lists, then text constants, then the locals of running functions.
struct ValueLists {
  NumberList numbers;
  LogicList logic;
  TextList texts;
  ListStateTable states;
};

struct Engine {
  ExecState exec;  // first: the hot fields of the executor
  ValueLists values;
  RuntimeState rt;
  ProgramState program;
  CompilerState compiler;
  ConsoleState console;
  double factorial[172] = {};
};

}  // namespace velmo
