#include <iostream>

#include "app/run.h"
#include "app/setup.h"
#include "firmware/check_command.h"

int main(int argc, char** argv) {
    // Answered before anything starts: no single instance, no log.
    const std::vector<std::string> args(argv, argv + argc);
    if (auto status = kc::firmware::runCheckCommand(args, std::cout, std::cerr,
                                                    kc::firmware::builtInTrust(kc::app::peerOf(args))))
        return *status;
    return kc::app::run(argc, argv);
}
