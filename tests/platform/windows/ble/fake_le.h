/*
 * Each fake answers from public fields that a test sets beforehand. An asynchronous call copies
 * the current answer into a FakePending that is already finished, while a held read or write hands
 * out the test's own FakePending, which finishes on answer(). Handlers collect in FakeEvent
 * objects, and fire() runs them on the calling thread. The system finds devices by Id, a device
 * lists its services and a service its characteristics, through shared pointers, so the test can
 * change the same objects the code under test holds. Where a mutex is public, a test that changes
 * guarded fields while other threads call must lock it itself.
 */
#pragma once
// A scripted stand-in for the Windows Runtime seam: every answer is set by
// the test, an operation can be held open, and events fire when the test says.
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/windows/ble/le_seam.h"

namespace kc::testing::winble {

using namespace kc::platform::windows_desktop::ble;
using ports::Bytes;

// The answer and the callback may come in either order, and from different threads: the one that
// comes first is stored under the mutex, and the second completes the operation on its own thread.
template <class T>
class FakePending final : public Pending<T> {
public:
    FakePending() = default;
    explicit FakePending(Answer<T> answer) : answer_(std::move(answer)) {}

    void whenDone(std::function<void(Answer<T>)> done) override {
        std::unique_lock lock(mutex_);
        // There is one slot for a callback, so a second whenDone() before the answer replaces the
        // first.
        if (!answer_) {
            done_ = std::move(done);
            return;
        }
        Answer<T> answer = *answer_;
        // The callback runs with the mutex released, because it may call back into this object,
        // for instance cancel(), and the mutex is not recursive.
        lock.unlock();
        done(std::move(answer));
    }
    void cancel() override {
        std::lock_guard lock(mutex_);
        // Only the request is recorded. A stored callback stays in place, so a later answer()
        // still reaches it, as a late completion would.
        cancelled_ = true;
    }
    // Windows answers now, as a held operation does at last.
    void answer(Answer<T> answer) {
        std::unique_lock lock(mutex_);
        auto done = std::move(done_);
        // Nobody is listening yet, so the answer is kept and whenDone() will deliver it at once.
        // An answer given straight to a callback is not kept.
        if (!done) {
            answer_.emplace(std::move(answer));
            return;
        }
        lock.unlock();
        done(std::move(answer));
    }
    bool cancelled() {
        std::lock_guard lock(mutex_);
        return cancelled_;
    }

private:
    std::mutex mutex_;
    std::optional<Answer<T>> answer_;
    std::function<void(Answer<T>)> done_;
    bool cancelled_ = false;
};

// The operation is finished before it is returned, so whenDone() calls back before it returns.
// Callers that pass a bare error or a null pointer name T, since it can't be deduced from those.
template <class T>
Operation<T> answered(Answer<T> answer) {
    return std::make_shared<FakePending<T>>(std::move(answer));
}

// Handlers registered on one event, fired by the test as a Windows thread would.
template <class... Args>
class FakeEvent {
public:
    EventToken add(std::function<void(Args...)> handler) {
        std::lock_guard lock(mutex_);
        // Tokens count up from 1 and are not reused after a removal, so 0 never stands for a
        // registered handler.
        handlers_[++last_] = std::move(handler);
        return last_;
    }
    void remove(EventToken token) {
        std::lock_guard lock(mutex_);
        // Erasing a token that is unknown or already removed does nothing.
        handlers_.erase(token);
    }
    // Like Windows, may still call a handler that is being revoked.
    void fire(Args... args) {
        std::map<EventToken, std::function<void(Args...)>> handlers;
        {
            std::lock_guard lock(mutex_);
            // Calling from a copy lets a handler add or remove handlers without a deadlock on the
            // mutex and without upsetting the loop. The map is ordered by token, so handlers run
            // in the order they were added.
            handlers = handlers_;
        }
        for (auto& [token, handler] : handlers) handler(args...);
    }
    // What Windows holds now; a delivery already on its way may still use it.
    std::vector<std::function<void(Args...)>> handlers() {
        std::lock_guard lock(mutex_);
        std::vector<std::function<void(Args...)>> out;
        for (auto& [token, handler] : handlers_) out.push_back(handler);
        return out;
    }
    std::size_t count() {
        std::lock_guard lock(mutex_);
        return handlers_.size();
    }

private:
    std::mutex mutex_;
    EventToken last_ = 0;
    std::map<EventToken, std::function<void(Args...)>> handlers_;
};

class FakeCharacteristic final : public LeCharacteristic {
public:
    explicit FakeCharacteristic(std::string uuid) : uuid_(std::move(uuid)) {}

    std::string uuid() const override { return uuid_; }
    Operation<Bytes> read() override {
        std::lock_guard lock(mutex);
        calls.emplace_back("read");
        // The call is logged before this choice, so a held read shows in calls too. Every read
        // gets the same held operation until the test replaces or clears it.
        if (heldRead) return heldRead;
        return answered(readAnswer);
    }
    Operation<Ok> write(const Bytes& value, ports::WriteKind kind) override {
        std::lock_guard lock(mutex);
        calls.emplace_back(kind == ports::WriteKind::WithResponse ? "write with response" : "write without response");
        // Recorded before the answer is chosen, so the list also holds values whose write fails or
        // stays open.
        written.push_back(value);
        if (heldWrite) return heldWrite;
        return answered(writeAnswer);
    }
    Operation<Ok> fetchDescriptors() override {
        std::lock_guard lock(mutex);
        calls.emplace_back("descriptors");
        return answered(descriptorsAnswer);
    }
    Operation<Ok> writeNotifyConfiguration() override {
        std::lock_guard lock(mutex);
        calls.emplace_back("notify");
        return answered(notifyAnswer);
    }
    Answer<EventToken> onValueChanged(std::function<void(Bytes)> handler) override {
        // A refusal registers nothing, so the event's handler count stays as it was.
        if (refuseHandlers) return *refuseHandlers;
        return valueChanged.add(std::move(handler));
    }
    void removeValueChanged(EventToken token) override { valueChanged.remove(token); }

    std::mutex mutex;
    // By default every operation succeeds, and a read gives no bytes.
    Answer<Bytes> readAnswer = Bytes{};
    Answer<Ok> writeAnswer = Ok{}, descriptorsAnswer = Ok{}, notifyAnswer = Ok{};
    std::optional<PlatformError> refuseHandlers;
    // Null means that the call is answered at once from the matching answer field.
    std::shared_ptr<FakePending<Bytes>> heldRead;
    std::shared_ptr<FakePending<Ok>> heldWrite;
    // The operations in the order they were started, successful or not; registering a handler is
    // not logged.
    std::vector<std::string> calls;
    std::vector<Bytes> written;
    FakeEvent<Bytes> valueChanged;

private:
    std::string uuid_;
};

class FakeService final : public LeService {
public:
    FakeService(std::string uuid, std::uint16_t handle) : uuid_(std::move(uuid)), handle_(handle) {}

    std::string uuid() const override { return uuid_; }
    std::uint16_t attributeHandle() const override { return handle_; }
    Operation<std::vector<std::shared_ptr<LeCharacteristic>>> characteristics(const std::string& uuid) override {
        // A scripted answer replaces the search altogether, so a test can report a failure or an
        // empty list even though held has a match.
        if (characteristicsAnswer) return answered(*characteristicsAnswer);
        std::vector<std::shared_ptr<LeCharacteristic>> found;
        // The text must match exactly, including case. Without a match the answer is a success
        // with an empty list, not a failure.
        for (auto& characteristic : held)
            if (characteristic->uuid() == uuid) found.push_back(characteristic);
        return answered<std::vector<std::shared_ptr<LeCharacteristic>>>(found);
    }
    void close() override { closed = true; }

    std::shared_ptr<FakeCharacteristic> add(const std::string& uuid) {
        auto characteristic = std::make_shared<FakeCharacteristic>(uuid);
        held.push_back(characteristic);
        return characteristic;
    }

    std::vector<std::shared_ptr<FakeCharacteristic>> held;
    std::optional<Answer<std::vector<std::shared_ptr<LeCharacteristic>>>> characteristicsAnswer;
    bool closed = false;

private:
    std::string uuid_;
    std::uint16_t handle_;
};

class FakeDevice final : public LeDevice {
public:
    Answer<std::string> name() override { return nameAnswer; }
    Answer<bool> connected() override {
        std::lock_guard lock(mutex);
        return connectedAnswer;
    }
    // Takes the lock itself, so a test may call it while another thread asks connected(); the
    // caller must not hold the mutex.
    void setConnected(Answer<bool> answer) {
        std::lock_guard lock(mutex);
        connectedAnswer = std::move(answer);
    }
    Operation<std::vector<std::shared_ptr<LeService>>> services(bool uncached) override {
        std::lock_guard lock(mutex);
        (uncached ? uncachedListings : cachedListings)++;
        // The listing has been counted by now, so failed ones are included in the counters.
        if (servicesFailure) return answered<std::vector<std::shared_ptr<LeService>>>(*servicesFailure);
        // The list is copied while locked, so a later change to listed doesn't alter an answer
        // already given. The services themselves are shared, not copied.
        return answered<std::vector<std::shared_ptr<LeService>>>(
            std::vector<std::shared_ptr<LeService>>(listed.begin(), listed.end()));
    }
    Answer<EventToken> onConnectionChanged(std::function<void(bool)> handler) override {
        return connectionChanged.add(std::move(handler));
    }
    void removeConnectionChanged(EventToken token) override { connectionChanged.remove(token); }
    Answer<EventToken> onServicesChanged(std::function<void()> handler) override {
        return servicesChanged.add(std::move(handler));
    }
    void removeServicesChanged(EventToken token) override { servicesChanged.remove(token); }
    Operation<std::uint16_t> maxPduSize() override { return answered(pduAnswer); }
    // Only the flag changes. The answers stay as scripted, so a test that wants a closed device to
    // fail must set those failures too.
    void close() override { closed = true; }

    std::shared_ptr<FakeService> addService(const std::string& uuid, std::uint16_t handle) {
        auto service = std::make_shared<FakeService>(uuid, handle);
        std::lock_guard lock(mutex);
        listed.push_back(service);
        return service;
    }

    std::mutex mutex;
    Answer<std::string> nameAnswer = std::string("Kestrov");
    Answer<bool> connectedAnswer = true;
    std::optional<PlatformError> servicesFailure;
    std::vector<std::shared_ptr<FakeService>> listed;
    int uncachedListings = 0, cachedListings = 0;
    Answer<std::uint16_t> pduAnswer = std::uint16_t{247};
    FakeEvent<bool> connectionChanged;
    FakeEvent<> servicesChanged;
    bool closed = false;
};

class FakeSystem final : public LeSystem {
public:
    Operation<std::vector<LeEntry>> pairedDevices() override { return answered(listAnswer); }
    Operation<std::shared_ptr<LeDevice>> device(const std::string& id) override {
        // A scripted failure wins over the map, even for an Id that is in it.
        if (deviceFailure) return answered<std::shared_ptr<LeDevice>>(*deviceFailure);
        auto found = devices.find(id);
        // Windows answers an unknown Id with no device at all.
        return answered<std::shared_ptr<LeDevice>>(found == devices.end() ? nullptr : found->second);
    }

    Operation<RadioState> bluetoothRadio() override {
        std::lock_guard lock(mutex);
        ++radioQueries;
        return answered(radioAnswer);
    }
    Answer<EventToken> onRadioChanged(std::function<void()> handler) override {
        // Refusal leaves radioChanged untouched, so no token is used up.
        if (refuseRadioHandlers) return *refuseRadioHandlers;
        return radioChanged.add(std::move(handler));
    }
    void removeRadioChanged(EventToken token) override { radioChanged.remove(token); }

    std::mutex mutex;
    // On by default, so tests that aren't about the radio needn't set it.
    Answer<RadioState> radioAnswer = RadioState::On;
    int radioQueries = 0;
    std::optional<PlatformError> refuseRadioHandlers;
    FakeEvent<> radioChanged;
    Answer<std::vector<LeEntry>> listAnswer = std::vector<LeEntry>{};
    std::optional<PlatformError> deviceFailure;
    std::map<std::string, std::shared_ptr<LeDevice>> devices;
};

}  // namespace kc::testing::winble
