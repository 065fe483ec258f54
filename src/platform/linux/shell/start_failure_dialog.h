#pragma once
#include <string>

namespace kc::platform::linux_desktop {

// Says why the app can't start, in a dialog, and returns once the user has
// closed it: started from the menu or with the session, there is no terminal
// to read the reason in. GTK must be initialised.
void showStartFailure(const std::string& cause);

}  // namespace kc::platform::linux_desktop
