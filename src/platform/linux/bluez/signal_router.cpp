/*
 * Sorts incoming D-Bus messages into read answers and signals, and turns the signals into handler
 * calls. inspect() updates the shared maps under mutex_; the deliver functions only queue a job,
 * which looks up its handlers when context_ runs it, so no handler is called with the mutex held.
 * read() blocks its caller until onReply() finds its serial, the deadline passes or
 * connectionLost() ends it. Value changes that arrive during a read are held per path and sorted
 * out as the reads on that path end.
 */
#include "platform/linux/bluez/signal_router.h"

#include <algorithm>
#include <cstring>

#include "platform/linux/bluez/dbus_failure.h"
#include "platform/linux/glib_handoff.h"

namespace kc::platform::linux_desktop::bluez {

namespace {

constexpr const char* kCharacteristic = "org.bluez.GattCharacteristic1";
constexpr const char* kDevice = "org.bluez.Device1";
constexpr const char* kService = "org.bluez.GattService1";
constexpr const char* kAdapter = "org.bluez.Adapter1";

// Equality isn't enough for long reads: {1,2} counts as part of the answer {1,2,3}. An empty
// `part` matches too.
bool isPrefix(const ports::Bytes& part, const ports::Bytes& whole) {
    return part.size() <= whole.size() && std::equal(part.begin(), part.end(), whole.begin());
}

// A message getter returns null for a header field that isn't set; null matches nothing here, not
// even null.
bool same(const char* a, const char* b) { return a && b && std::strcmp(a, b) == 0; }

}  // namespace

SignalRouter::SignalRouter(GMainContext* context) : context_(g_main_context_ref(context)) {}

SignalRouter::~SignalRouter() { g_main_context_unref(context_); }

void SignalRouter::setOwner(std::string owner) {
    bool lost = false;
    {
        std::lock_guard lock(mutex_);
        // Only losing a known owner disconnects devices: "" to ":1.5" does not, while ":1.5" to ""
        // or straight to ":1.9" does.
        lost = !owner_.empty() && owner_ != owner;
        owner_ = std::move(owner);
        if (lost) deliverAllDisconnected();
        changed();
    }
}

void SignalRouter::connectionLost() {
    std::lock_guard lock(mutex_);
    owner_.clear();
    deliverAllDisconnected();
    deliverAvailability();
    // Ends the waiting reads without a reply, which read() reports as a closed connection. Such a
    // read returns without lowering its count, so the counts can be cleared here.
    for (auto& [serial, read] : reads_) read->done = true;
    reads_.clear();
    readsOnPath_.clear();
    heldValues_.clear();
    changed();
    readCv_.notify_all();
}

void SignalRouter::inspect(GDBusMessage* message) {
    GDBusMessageType type = g_dbus_message_get_message_type(message);
    if (type == G_DBUS_MESSAGE_TYPE_METHOD_RETURN || type == G_DBUS_MESSAGE_TYPE_ERROR) {
        onReply(message, g_dbus_message_get_reply_serial(message));
        return;
    }
    if (type != G_DBUS_MESSAGE_TYPE_SIGNAL) return;
    const char* sender = g_dbus_message_get_sender(message);
    const char* interface = g_dbus_message_get_interface(message);
    const char* member = g_dbus_message_get_member(message);
    GVariant* body = g_dbus_message_get_body(message);
    if (!body) return;

    // This signal comes from the bus itself, so it has to be handled before the sender is compared
    // with owner_. The type checks here and below matter because g_variant_get needs a body that
    // fits its format.
    if (same(sender, "org.freedesktop.DBus") && same(member, "NameOwnerChanged") &&
        g_variant_is_of_type(body, G_VARIANT_TYPE("(sss)"))) {
        const gchar *name = nullptr, *oldOwner = nullptr, *newOwner = nullptr;
        g_variant_get(body, "(&s&s&s)", &name, &oldOwner, &newOwner);
        if (std::strcmp(name, "org.bluez") != 0) return;
        setOwner(newOwner);
        // setOwner() locks the non-recursive mutex itself, so the lock is taken only afterwards.
        // The availability job is queued behind any disconnects from setOwner(), so handlers hear
        // of those first.
        std::lock_guard lock(mutex_);
        deliverAvailability();
        return;
    }
    {
        std::lock_guard lock(mutex_);
        // Signals carry the sender's unique name, such as ":1.5", so they are compared with owner_
        // and not with "org.bluez". With no owner known they are dropped.
        if (owner_.empty() || !same(sender, owner_.c_str())) return;
    }
    const char* path = g_dbus_message_get_path(message);
    if (same(interface, "org.freedesktop.DBus.Properties") && same(member, "PropertiesChanged") &&
        g_variant_is_of_type(body, G_VARIANT_TYPE("(sa{sv}as)")))
        onPropertiesChanged(path, body);
    else if (same(interface, "org.freedesktop.DBus.ObjectManager") && same(member, "InterfacesRemoved") &&
             g_variant_is_of_type(body, G_VARIANT_TYPE("(oas)")))
        onInterfacesRemoved(body);
    else if (same(interface, "org.freedesktop.DBus.ObjectManager") && same(member, "InterfacesAdded") &&
             g_variant_is_of_type(body, G_VARIANT_TYPE("(oa{sa{sv}})")))
        onInterfacesAdded(body);
}

void SignalRouter::onPropertiesChanged(const std::string& path, GVariant* body) {
    const gchar* interface = nullptr;
    VariantPtr changedProps(g_variant_get_child_value(body, 1));
    g_variant_get_child(body, 0, "&s", &interface);
    std::lock_guard lock(mutex_);
    if (std::strcmp(interface, kCharacteristic) == 0) {
        // Null when Value isn't among the changed properties or isn't "ay".
        VariantPtr value(g_variant_lookup_value(changedProps.get(), "Value", G_VARIANT_TYPE_BYTESTRING));
        if (!value) return;
        ports::Bytes bytes = bytesOf(value.get());
        // While a read of this characteristic runs, a change may be its echo:
        // held until the answer tells.
        if (readsOnPath_[path] > 0)
            heldValues_[path].push_back(std::move(bytes));
        else
            deliverValue(path, std::move(bytes));
    } else if (std::strcmp(interface, kDevice) == 0) {
        gboolean connected = FALSE;
        if (g_variant_lookup(changedProps.get(), "Connected", "b", &connected)) deliverConnection(path, connected);
        // Counts any Device1 change, not just Connected, so a waiter also wakes for
        // ServicesResolved.
        changed();
    } else if (std::strcmp(interface, kAdapter) == 0) {
        gboolean powered = FALSE;
        if (g_variant_lookup(changedProps.get(), "Powered", "b", &powered)) deliverAvailability();
    }
}

void SignalRouter::onInterfacesAdded(GVariant* body) {
    VariantPtr interfaces(g_variant_get_child_value(body, 1));
    VariantPtr adapter(g_variant_lookup_value(interfaces.get(), kAdapter, nullptr));
    std::lock_guard lock(mutex_);
    if (adapter) deliverAvailability();
}

void SignalRouter::onInterfacesRemoved(GVariant* body) {
    const gchar* path = nullptr;
    GVariantIter* names = nullptr;
    // "as" allocates an iterator that g_variant_iter_free() must release, while `path` and the
    // names stay borrowed from `body`.
    g_variant_get(body, "(&oas)", &path, &names);
    const gchar* name = nullptr;
    std::lock_guard lock(mutex_);
    // One signal can list several interfaces of an object, so each name is checked. A removed
    // Device1 counts as a disconnect even if no Connected change came before it.
    while (g_variant_iter_next(names, "&s", &name))
        if (std::strcmp(name, kDevice) == 0)
            deliverConnection(path, false);
        else if (std::strcmp(name, kService) == 0)
            deliverRemoved(path);
        else if (std::strcmp(name, kAdapter) == 0)
            deliverAvailability();
    g_variant_iter_free(names);
    changed();
}

// Settles one read: hands over the reply, drops the echoes at the end of the held values and, once
// no read on the path is left, delivers the rest. With [{9}, {1,2}, {1,2,3}] held and the answer
// {1,2,3}, the last two go and {9} is delivered.
void SignalRouter::onReply(GDBusMessage* message, std::uint32_t serial) {
    std::lock_guard lock(mutex_);
    auto found = reads_.find(serial);
    // Replies to calls that read() didn't send, or gave up on, aren't in the map.
    if (found == reads_.end()) return;
    std::shared_ptr<PendingRead> read = found->second;
    reads_.erase(found);
    // The message is borrowed from the caller, so the waiting thread gets a reference of its own.
    read->reply.reset(G_DBUS_MESSAGE(g_object_ref(message)));
    read->done = true;

    auto& held = heldValues_[read->path];
    GVariant* body = g_dbus_message_get_body(message);
    if (g_dbus_message_get_message_type(message) == G_DBUS_MESSAGE_TYPE_METHOD_RETURN && body &&
        g_variant_is_of_type(body, G_VARIANT_TYPE("(ay)"))) {
        VariantPtr value(g_variant_get_child_value(body, 0));
        ports::Bytes answer = bytesOf(value.get());
        // The echo (several for a long read) came last, right before the answer.
        while (!held.empty() && isPrefix(held.back(), answer)) held.pop_back();
    }
    // With two reads on the path, the first answer lowers the count from 2 to 1 and the remaining
    // values stay held, since they may be echoes of the second.
    if (--readsOnPath_[read->path] <= 0) {
        readsOnPath_.erase(read->path);
        for (ports::Bytes& bytes : held) deliverValue(read->path, std::move(bytes));
        heldValues_.erase(read->path);
    }
    readCv_.notify_all();
}

ports::GattResult<ports::Bytes> SignalRouter::read(GDBusConnection* connection, const std::string& path, Clock& clock,
                                                   Duration timeout) {
    MessagePtr call(g_dbus_message_new_method_call("org.bluez", path.c_str(), kCharacteristic, "ReadValue"));
    // The options dictionary is empty. The tuple takes over the floating array and the message the
    // tuple, so neither is freed here.
    g_dbus_message_set_body(call.get(),
                            g_variant_new("(@a{sv})", g_variant_new_array(G_VARIANT_TYPE("{sv}"), nullptr, 0)));
    auto read = std::make_shared<PendingRead>();
    read->path = path;
    std::unique_lock lock(mutex_);
    guint32 serial = 0;
    GError* error = nullptr;
    // Sending only queues the message, so the lock keeps the answer from
    // being looked at before its serial is known.
    if (!g_dbus_connection_send_message(connection, call.get(), G_DBUS_SEND_MESSAGE_FLAGS_NONE, &serial, &error)) {
        ErrorPtr owned(error);
        return failureFrom(error);
    }
    // Registered before the wait releases the mutex, so onReply() finds the serial; from here on
    // the count makes value changes on this path be held.
    reads_[serial] = read;
    ++readsOnPath_[path];

    // The wait loops because readCv_ also wakes for other reads. A timeout of zero or less fails
    // without waiting.
    TimePoint deadline = clock.now() + timeout;
    while (!read->done && clock.now() < deadline) clock.waitUntil(readCv_, lock, deadline);
    if (!read->done) {
        // With the serial forgotten, onReply() ignores a late answer. Without an answer no echo
        // can be told from a notification, so the last read on the path delivers all held values.
        reads_.erase(serial);
        if (--readsOnPath_[path] <= 0) {
            readsOnPath_.erase(path);
            for (ports::Bytes& bytes : heldValues_[path]) deliverValue(path, std::move(bytes));
            heldValues_.erase(path);
        }
        return ports::GattFailure{ports::GattFailure::Kind::System, 0, "BlueZ didn't answer the read in time"};
    }
    // `done` without a reply is the mark connectionLost() leaves.
    if (!read->reply) return ports::GattFailure{ports::GattFailure::Kind::System, 0, "the connection to BlueZ closed"};
    // onReply() has taken the record out of reads_, so the reply can be unpacked without the lock.
    lock.unlock();

    if (g_dbus_message_get_message_type(read->reply.get()) == G_DBUS_MESSAGE_TYPE_ERROR) {
        GError* replyError = nullptr;
        g_dbus_message_to_gerror(read->reply.get(), &replyError);
        ErrorPtr owned(replyError);
        return failureFrom(replyError);
    }
    GVariant* body = g_dbus_message_get_body(read->reply.get());
    if (!body || !g_variant_is_of_type(body, G_VARIANT_TYPE("(ay)")))
        return ports::GattFailure{ports::GattFailure::Kind::System, 0,
                                  "BlueZ answered the read with an unexpected value"};
    VariantPtr value(g_variant_get_child_value(body, 0));
    return bytesOf(value.get());
}

// Each add function fills one callback slot, and a delivery picks handlers by the slot that is
// set. Tokens grow from 1 and order the map, so handlers of one path run in the order they were
// added.
ports::HandlerToken SignalRouter::addValueHandler(const std::string& path, std::function<void(ports::Bytes)> handler) {
    std::lock_guard lock(mutex_);
    ports::HandlerToken token = nextToken_++;
    handlers_[token] = Handler{path, std::move(handler), {}, {}, {}};
    return token;
}

ports::HandlerToken SignalRouter::addConnectionHandler(const std::string& path, std::function<void(bool)> handler) {
    std::lock_guard lock(mutex_);
    ports::HandlerToken token = nextToken_++;
    handlers_[token] = Handler{path, {}, std::move(handler), {}, {}};
    return token;
}

ports::HandlerToken SignalRouter::addRemovedHandler(const std::string& path, std::function<void()> handler) {
    std::lock_guard lock(mutex_);
    ports::HandlerToken token = nextToken_++;
    handlers_[token] = Handler{path, {}, {}, std::move(handler), {}};
    return token;
}

ports::HandlerToken SignalRouter::addAvailabilityHandler(std::function<void()> handler) {
    std::lock_guard lock(mutex_);
    ports::HandlerToken token = nextToken_++;
    // Availability belongs to no object, so the path stays empty and isn't compared on delivery.
    handlers_[token] = Handler{{}, {}, {}, {}, std::move(handler)};
    return token;
}

void SignalRouter::removeHandler(ports::HandlerToken token) {
    std::lock_guard lock(mutex_);
    handlers_.erase(token);
}

std::uint64_t SignalRouter::changes() const {
    std::lock_guard lock(mutex_);
    return changes_;
}

// Take changes() before looking at the state and pass it as `seen`: if it was 7 and a change makes
// it 8 before this call, the wait is skipped and the change isn't missed. A return doesn't tell a
// change from the deadline, so the caller has to look again.
void SignalRouter::waitForChange(std::uint64_t seen, Clock& clock, TimePoint deadline) {
    std::unique_lock lock(mutex_);
    while (changes_ == seen && clock.now() < deadline) clock.waitUntil(changedCv_, lock, deadline);
}

// Needs mutex_ held, as waitForChange() tests the count under it.
void SignalRouter::changed() {
    ++changes_;
    changedCv_.notify_all();
}

// The handlers are looked up when the delivery runs, so one removed in the
// meantime is not called.
void SignalRouter::deliverValue(const std::string& path, ports::Bytes bytes) {
    // The job owns copies of the path and bytes, since the signal they came from may be gone when
    // it runs.
    post([this, path, bytes = std::move(bytes)] {
        std::vector<std::function<void(ports::Bytes)>> targets;
        {
            // Callbacks are copied under the lock and called after it, so a handler may add or
            // remove handlers without deadlocking.
            std::lock_guard lock(mutex_);
            for (const auto& [token, handler] : handlers_)
                if (handler.value && handler.path == path) targets.push_back(handler.value);
        }
        for (auto& target : targets) target(bytes);
    });
}

void SignalRouter::deliverConnection(const std::string& path, bool connected) {
    post([this, path, connected] {
        std::vector<std::function<void(bool)>> targets;
        {
            std::lock_guard lock(mutex_);
            for (const auto& [token, handler] : handlers_)
                if (handler.connection && handler.path == path) targets.push_back(handler.connection);
        }
        for (auto& target : targets) target(connected);
    });
}

void SignalRouter::deliverRemoved(const std::string& path) {
    post([this, path] {
        std::vector<std::function<void()>> targets;
        {
            std::lock_guard lock(mutex_);
            for (const auto& [token, handler] : handlers_)
                if (handler.removed && handler.path == path) targets.push_back(handler.removed);
        }
        for (auto& target : targets) target();
    });
}

void SignalRouter::deliverAvailability() {
    post([this] {
        std::vector<std::function<void()>> targets;
        {
            std::lock_guard lock(mutex_);
            for (const auto& [token, handler] : handlers_)
                if (handler.availability) targets.push_back(handler.availability);
        }
        for (auto& target : targets) target();
    });
}

// Needs mutex_ held. One delivery reaches every connection handler on its path, so with two
// handlers on one device a repeated path would tell each of them twice.
void SignalRouter::deliverAllDisconnected() {
    std::vector<std::string> paths;
    for (const auto& [token, handler] : handlers_)
        if (handler.connection) paths.push_back(handler.path);
    std::sort(paths.begin(), paths.end());
    paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
    for (const auto& path : paths) deliverConnection(path, false);
}

void SignalRouter::post(std::function<void()> job) {
    // An idle source per job: same priority, so they run in the order queued.
    GSource* source = g_idle_source_new();
    // An idle source starts at a lower priority, which would let the context's default-priority
    // sources go first.
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_set_callback(
        source,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            // Makes the source run once; GLib then calls the destroy function on the job, as it
            // also does for a source dropped before it ran.
            return G_SOURCE_REMOVE;
        },
        linux_desktop::handToGlib(std::make_unique<std::function<void()>>(std::move(job))),
        &linux_desktop::dropFromGlib<std::function<void()>>);
    g_source_attach(source, context_);
    // The context holds its own reference after attaching, so this one is given up.
    g_source_unref(source);
}

}  // namespace kc::platform::linux_desktop::bluez
