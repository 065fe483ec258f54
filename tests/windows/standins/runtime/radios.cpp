/*
 * Presents the computer's radios to the program: a Bluetooth one whose state follows World's radio
 * switch, and a Wi-Fi one that stays on. Each request for the list builds new objects. A Bluetooth
 * radio listens to World from construction to destruction; when World tells of a switch, the radio
 * raises StateChanged without a value, and the handler reads State() for it.
 */
#include <winrt/Windows.Devices.Radios.h>
#include <winrt/Windows.Foundation.Collections.h>

#include "async_operation.h"
#include "classes.h"
#include "world.h"

namespace kc::standin {

namespace {

namespace radios = winrt::Windows::Devices::Radios;
using namespace winrt::Windows::Foundation;

struct BluetoothRadio : winrt::implements<BluetoothRadio, radios::IRadio> {
    BluetoothRadio() {
        // World keeps the listener until forget(), so a strong reference would keep the radio
        // alive and the destructor that calls forget() would not run.
        listening_ = World::get().listenRadio([weak = get_weak()] {
            if (auto self = weak.get()) self->changed_(self.as<radios::Radio>(), nullptr);
        });
    }
    // A change queued before this finds the weak reference dead and does nothing.
    ~BluetoothRadio() override { World::get().forget(listening_); }

    IAsyncOperation<radios::RadioAccessStatus> SetStateAsync(radios::RadioState) {
        throw winrt::hresult_not_implemented();
    }
    winrt::event_token StateChanged(const TypedEventHandler<radios::Radio, IInspectable>& handler) {
        return changed_.add(handler);
    }
    void StateChanged(const winrt::event_token& token) { changed_.remove(token); }
    radios::RadioState State() const {
        // Read live, so after a quick off and on a handler may see On both times.
        return World::get().radioOn() ? radios::RadioState::On : radios::RadioState::Off;
    }
    winrt::hstring Name() const { return L"Bluetooth"; }
    radios::RadioKind Kind() const { return radios::RadioKind::Bluetooth; }

private:
    winrt::event<TypedEventHandler<radios::Radio, IInspectable>> changed_;
    std::uint64_t listening_ = 0;
};

// A computer with Wi-Fi beside Bluetooth: the program must pick the right one.
struct WifiRadio : winrt::implements<WifiRadio, radios::IRadio> {
    IAsyncOperation<radios::RadioAccessStatus> SetStateAsync(radios::RadioState) {
        throw winrt::hresult_not_implemented();
    }
    // The state is constant, so the handler is not kept.
    winrt::event_token StateChanged(const TypedEventHandler<radios::Radio, IInspectable>&) { return {}; }
    void StateChanged(const winrt::event_token&) {}
    radios::RadioState State() const { return radios::RadioState::On; }
    winrt::hstring Name() const { return L"Wi-Fi"; }
    radios::RadioKind Kind() const { return radios::RadioKind::WiFi; }
};

struct RadioStatics : winrt::implements<RadioStatics, IActivationFactory, radios::IRadioStatics> {
    IInspectable ActivateInstance() const { throw winrt::hresult_not_implemented(); }
    IAsyncOperation<Collections::IVectorView<radios::Radio>> GetRadiosAsync() const {
        return answerLater<Collections::IVectorView<radios::Radio>>("GetRadiosAsync", [] {
            // Wi-Fi comes first, so code that takes the first radio without looking at Kind gets
            // the wrong one.
            std::vector<radios::Radio> list{winrt::make<WifiRadio>().as<radios::Radio>(),
                                            winrt::make<BluetoothRadio>().as<radios::Radio>()};
            return winrt::single_threaded_vector(std::move(list)).GetView();
        });
    }
    winrt::hstring GetDeviceSelector() const { throw winrt::hresult_not_implemented(); }
    IAsyncOperation<radios::Radio> FromIdAsync(const winrt::hstring&) const { throw winrt::hresult_not_implemented(); }
    IAsyncOperation<radios::RadioAccessStatus> RequestAccessAsync() const {
        return answerLater<radios::RadioAccessStatus>("RequestAccessAsync",
                                                      [] { return radios::RadioAccessStatus::Allowed; });
    }
};

}  // namespace

IActivationFactory radioStatics() { return winrt::make<RadioStatics>(); }

}  // namespace kc::standin
