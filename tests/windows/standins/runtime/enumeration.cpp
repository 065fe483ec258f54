/*
 * Answers device searches from the simulated world's list of paired devices. The factory's
 * FindAllAsync with a lone selector is the one query that gets an answer; the other queries and
 * the watchers throw at the call itself, before any operation exists. The search runs through
 * answerLater, so the world is read on a pool thread, and each device found is copied into an
 * entry that no longer depends on the world.
 */
#include <winrt/Windows.Devices.Enumeration.h>
#include <winrt/Windows.Foundation.Collections.h>

#include "answers.h"
#include "async_operation.h"
#include "classes.h"
#include "world.h"

namespace kc::standin {

namespace {

namespace enumeration = winrt::Windows::Devices::Enumeration;
using namespace winrt::Windows::Foundation;
using winrt::hstring;

// A snapshot of one device's id and name: a later change in the world doesn't reach an entry
// already handed out.
struct PairedEntry : winrt::implements<PairedEntry, enumeration::IDeviceInformation> {
    PairedEntry(hstring id, hstring name) : id_(std::move(id)), name_(std::move(name)) {}
    hstring Id() const { return id_; }
    hstring Name() const { return name_; }
    bool IsEnabled() const { return true; }
    bool IsDefault() const { return false; }
    // Null is how Windows says that no enclosure is known, so a caller may read this without an
    // exception.
    enumeration::EnclosureLocation EnclosureLocation() const { return nullptr; }
    Collections::IMapView<hstring, IInspectable> Properties() const { notHere(); }
    void Update(const enumeration::DeviceInformationUpdate&) { notHere(); }
    IAsyncOperation<enumeration::DeviceThumbnail> GetThumbnailAsync() const { notHere(); }
    IAsyncOperation<enumeration::DeviceThumbnail> GetGlyphThumbnailAsync() const { notHere(); }

private:
    hstring id_, name_;
};

struct DeviceInformationStatics
    : winrt::implements<DeviceInformationStatics, IActivationFactory, enumeration::IDeviceInformationStatics> {
    using Found = enumeration::DeviceInformationCollection;

    IInspectable ActivateInstance() const { notHere(); }
    IAsyncOperation<enumeration::DeviceInformation> CreateFromIdAsync(const hstring&) const { notHere(); }
    IAsyncOperation<enumeration::DeviceInformation> CreateFromIdAsync(const hstring&,
                                                                      const Collections::IIterable<hstring>&) const {
        notHere();
    }
    IAsyncOperation<Found> FindAllAsync() const { notHere(); }
    IAsyncOperation<Found> FindAllAsync(enumeration::DeviceClass) const { notHere(); }
    IAsyncOperation<Found> FindAllAsync(const hstring&, const Collections::IIterable<hstring>&) const { notHere(); }
    enumeration::DeviceWatcher CreateWatcher() const { notHere(); }
    enumeration::DeviceWatcher CreateWatcher(enumeration::DeviceClass) const { notHere(); }
    enumeration::DeviceWatcher CreateWatcher(const hstring&) const { notHere(); }
    enumeration::DeviceWatcher CreateWatcher(const hstring&, const Collections::IIterable<hstring>&) const {
        notHere();
    }

    // Only the paired Bluetooth LE devices' selector finds the Kestrov, as
    // another query would find other things on Windows.
    IAsyncOperation<Found> FindAllAsync(const hstring& selector) const {
        // The selector is captured by value because the work runs after this call has returned,
        // when the caller's string may be gone.
        return answerLater<Found>("FindAllAsync", [selector] {
            std::vector<enumeration::DeviceInformation> found;
            // Comes before the selector is compared, so a search that matches nothing is reported
            // too.
            World::get().searched();
            if (selector == winrt::to_hstring(World::kPairedSelector)) {
                auto listed = World::get().central().pairedDevices();
                // A failed listing ends as a completed search with no devices, not as a failed
                // operation.
                if (listed)
                    for (const auto& device : *listed)
                        found.push_back(
                            winrt::make<PairedEntry>(winrt::to_hstring(device.id), winrt::to_hstring(device.name))
                                .as<enumeration::DeviceInformation>());
            }
            // The collection class has IVectorView of DeviceInformation as its default interface,
            // so a plain view can be queried as one.
            return winrt::single_threaded_vector(std::move(found)).GetView().as<Found>();
        });
    }
};

}  // namespace

IActivationFactory deviceInformationStatics() { return winrt::make<DeviceInformationStatics>(); }

}  // namespace kc::standin
