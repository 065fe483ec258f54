#include <iostream>

#include "app/run.h"
#include "firmware/check_command.h"

int main(int argc, char** argv) {
    // Answered before anything starts: no single instance, no log.
    if (auto status = kc::firmware::runCheckCommand({argv, argv + argc}, std::cout, std::cerr,
                                                    kc::firmware::builtInTrust()))
        return *status;
    return kc::app::run(argc, argv);
}
