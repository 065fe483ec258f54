#pragma once
namespace kc::linux_main {

// The whole program. Once the shell has run it ends the process itself with
// the exit status; it returns that status only when the shell never started.
int run(int argc, char** argv);

}  // namespace kc::linux_main
