/*
 * Declares the functions behind velmo's commands and its packed programs; each takes the argument
 * words and returns an exit status, 2 standing for a wrong command line.
 */
#pragma once
#include <string>
#include <vector>

namespace velmo {

int command_run(const std::vector<std::string>& args);
int command_build(const std::vector<std::string>& args);
int command_check(const std::vector<std::string>& args);
int command_decompile(const std::vector<std::string>& args);
int command_pack(const std::vector<std::string>& args);
int command_info(const std::vector<std::string>& args);
int command_extract(const std::vector<std::string>& args);
int command_blocks(const std::vector<std::string>& args);
int run_packed(const std::vector<std::string>& args);

}  // namespace velmo
