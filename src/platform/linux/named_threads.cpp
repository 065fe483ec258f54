#include "platform/linux/named_threads.h"

#include <pthread.h>

namespace kc::platform::linux_desktop {

Result<std::thread> NamedThreadStarter::start(const std::string& name, std::function<void()> body) {
    Result<std::thread> started = ports::PlainThreadStarter().start(name, std::move(body));
    // Names longer than 15 bytes are refused; the thread runs unnamed then.
    if (started) pthread_setname_np(started->native_handle(), name.substr(0, 15).c_str());
    return started;
}

}  // namespace kc::platform::linux_desktop
