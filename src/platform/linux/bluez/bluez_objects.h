#pragma once
// BlueZ's object tree (ObjectManager.GetManagedObjects) as plain records.
#include <gio/gio.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kc::platform::linux_desktop::bluez {

struct AdapterObject {
    std::string path;
    bool powered = false;
};

struct DeviceObject {
    std::string path;
    std::string adapter;
    std::string name;  // Alias, else Name
    bool paired = false;
    bool connected = false;
    bool servicesResolved = false;
    bool lowEnergy = false;  // a random address, or no BR/EDR class
};

struct ServiceObject {
    std::string path;
    std::string device;
    std::string uuid;
    bool primary = false;
};

struct CharacteristicObject {
    std::string path;
    std::string service;
    std::string uuid;
    std::optional<std::uint16_t> mtu;
};

struct BluezObjects {
    std::vector<AdapterObject> adapters;
    std::vector<DeviceObject> devices;
    std::vector<ServiceObject> services;
    std::vector<CharacteristicObject> characteristics;
};

// `reply` is the "(a{oa{sa{sv}}})" answer; objects come sorted by path.
BluezObjects parseObjects(GVariant* reply);
// The Device1 properties of one "a{sv}" dictionary.
DeviceObject parseDevice(const std::string& path, GVariant* properties);

}  // namespace kc::platform::linux_desktop::bluez
