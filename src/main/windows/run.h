#pragma once
#include <string>
#include <vector>

namespace kc::windows_main {

// The program on a Windows desktop; `args` in UTF-8, the program's path first.
int run(const std::vector<std::string>& args);

}  // namespace kc::windows_main
