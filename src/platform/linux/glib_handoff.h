#pragma once
#include <glib-object.h>

#include <memory>

namespace kc::platform::linux_desktop {

// GLib holds user data as a bare pointer from the call that takes it until it
// calls the destroy function it was given: these mark both ends of that hold.
template <class T>
gpointer handToGlib(std::unique_ptr<T> value) {
    return value.release();
}

template <class T>
void dropFromGlib(gpointer data) {
    std::unique_ptr<T> owned(static_cast<T*>(data));
}

// For signal handlers, whose destroy function also gets the closure.
template <class T>
void dropFromGlibClosure(gpointer data, GClosure* /*closure*/) {
    dropFromGlib<T>(data);
}

}  // namespace kc::platform::linux_desktop
