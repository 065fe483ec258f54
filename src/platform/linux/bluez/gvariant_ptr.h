/*
 * Wraps GLib objects in unique_ptr handles that release one reference, or free the error, on scope
 * exit, and converts byte vectors to and from "ay" values. A handle must be given a reference its
 * holder owns, not a borrowed one.
 */
#pragma once
// Owning handles for the GLib objects the BlueZ central passes around.
#include <gio/gio.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace kc::platform::linux_desktop::bluez {

struct VariantUnref {
    void operator()(GVariant* value) const { g_variant_unref(value); }
};
using VariantPtr = std::unique_ptr<GVariant, VariantUnref>;

struct ObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
using MessagePtr = std::unique_ptr<GDBusMessage, ObjectUnref>;

struct ErrorFree {
    void operator()(GError* error) const { g_error_free(error); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;

// The bytes of an "ay" value.
inline std::vector<std::uint8_t> bytesOf(GVariant* value) {
    gsize length = 0;
    // An empty array may come back as null with length 0, which still makes an empty vector.
    const auto* data = static_cast<const std::uint8_t*>(g_variant_get_fixed_array(value, &length, 1));
    return std::vector<std::uint8_t>(data, data + length);
}

// Copies the bytes and returns a floating reference, which the container it is put into takes
// over.
inline GVariant* byteArray(const std::vector<std::uint8_t>& bytes) {
    return g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, bytes.data(), bytes.size(), 1);
}

}  // namespace kc::platform::linux_desktop::bluez
