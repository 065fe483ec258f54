#pragma once
namespace kc::app {

// The whole program; returns the process's exit status.
int run(int argc, char** argv);

}  // namespace kc::app
