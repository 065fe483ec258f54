/*
 * Turns BlueZ's nested GVariant answers into records that own their strings, so the reply can be
 * freed afterwards. parseObjects walks two levels, object paths and then the interfaces on each
 * path, and fills one list per interface it knows, skipping the rest. The lookup helpers give an
 * empty string or false for a property that is missing or has another type, so a partial
 * dictionary still yields a record.
 */
#include "platform/linux/bluez/bluez_objects.h"

#include <algorithm>

#include "platform/linux/bluez/gvariant_ptr.h"

namespace kc::platform::linux_desktop::bluez {

namespace {

// Object paths have their own D-Bus type, so a lookup as "s" misses properties like Adapter and
// the second one as "o" finds them. The pointer is borrowed from `dict`; returning a std::string
// copies it.
std::string text(GVariant* dict, const char* key) {
    const gchar* value = nullptr;
    if (g_variant_lookup(dict, key, "&s", &value) || g_variant_lookup(dict, key, "&o", &value)) return value;
    return {};
}

bool flag(GVariant* dict, const char* key) {
    gboolean value = FALSE;
    return g_variant_lookup(dict, key, "b", &value) && value;
}

bool has(GVariant* dict, const char* key) {
    VariantPtr value(g_variant_lookup_value(dict, key, nullptr));
    return value != nullptr;
}

template <class T>
void sortByPath(std::vector<T>& list) {
    // Compares character by character, so hci10 sorts before hci2.
    std::sort(list.begin(), list.end(), [](const T& a, const T& b) { return a.path < b.path; });
}

}  // namespace

DeviceObject parseDevice(const std::string& path, GVariant* properties) {
    DeviceObject device;
    device.path = path;
    device.adapter = text(properties, "Adapter");
    device.name = text(properties, "Alias");
    if (device.name.empty()) device.name = text(properties, "Name");
    device.paired = flag(properties, "Paired");
    device.connected = flag(properties, "Connected");
    device.servicesResolved = flag(properties, "ServicesResolved");
    // A public address with a Class gives false, a public one without Class gives true.
    device.lowEnergy = text(properties, "AddressType") == "random" || !has(properties, "Class");
    return device;
}

BluezObjects parseObjects(GVariant* reply) {
    BluezObjects objects;
    VariantPtr tree(g_variant_get_child_value(reply, 0));
    GVariantIter objectIter;
    g_variant_iter_init(&objectIter, tree.get());
    const gchar* path = nullptr;
    GVariant* interfaces = nullptr;
    while (g_variant_iter_next(&objectIter, "{&o@a{sa{sv}}}", &path, &interfaces)) {
        // "@" returns a new reference on each step, released here at the end of the iteration; "&"
        // strings are borrowed from the tree.
        VariantPtr ownedInterfaces(interfaces);
        GVariantIter interfaceIter;
        g_variant_iter_init(&interfaceIter, interfaces);
        const gchar* name = nullptr;
        GVariant* props = nullptr;
        while (g_variant_iter_next(&interfaceIter, "{&s@a{sv}}", &name, &props)) {
            VariantPtr ownedProps(props);
            std::string interface = name;
            if (interface == "org.bluez.Adapter1") {
                objects.adapters.push_back({path, flag(props, "Powered")});
            } else if (interface == "org.bluez.Device1") {
                objects.devices.push_back(parseDevice(path, props));
            } else if (interface == "org.bluez.GattService1") {
                objects.services.push_back({path, text(props, "Device"), text(props, "UUID"), flag(props, "Primary")});
            } else if (interface == "org.bluez.GattCharacteristic1") {
                CharacteristicObject characteristic{path, text(props, "Service"), text(props, "UUID"), std::nullopt};
                guint16 mtu = 0;
                // A missing MTU stays nullopt, which keeps it apart from a reported 0.
                if (g_variant_lookup(props, "MTU", "q", &mtu)) characteristic.mtu = mtu;
                objects.characteristics.push_back(std::move(characteristic));
            }
        }
    }
    sortByPath(objects.adapters);
    sortByPath(objects.devices);
    sortByPath(objects.services);
    sortByPath(objects.characteristics);
    return objects;
}

}  // namespace kc::platform::linux_desktop::bluez
