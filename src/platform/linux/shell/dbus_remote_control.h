#pragma once
// Serves com.kestrov.Companion1 on the application's own bus connection: the
// state as properties with PropertiesChanged, and three methods. Only the
// same user's connections are answered.
#include <map>
#include <optional>
#include <string>

#include "ports/remote_control.h"
#include "ports/task_runner.h"

typedef struct _GApplication GApplication;
typedef struct _GDBusConnection GDBusConnection;
typedef struct _GDBusMethodInvocation GDBusMethodInvocation;
typedef struct _GVariant GVariant;

namespace kc::platform::linux_desktop {

class DBusRemoteControl final : public ports::RemoteControl {
public:
    DBusRemoteControl(GApplication* application, ports::TaskRunner& runner)
        : application_(application), runner_(runner) {}
    Status serve(ports::RemoteHandlers handlers) override;
    void statusChanged(const ports::AppStatus& status) override;

    // For the bus's callbacks.
    void call(const char* sender, const char* method, GVariant* parameters, GDBusMethodInvocation* invocation);
    GVariant* property(const char* sender, const char* name);

private:
    bool sameUser(const char* sender);

    GApplication* application_;
    ports::TaskRunner& runner_;
    ports::RemoteHandlers handlers_;
    GDBusConnection* bus_ = nullptr;
    std::optional<ports::AppStatus> shown_;  // main thread
    // The bus never gives a unique name twice, so its answer holds for good.
    std::map<std::string, bool> checked_;  // main thread
};

}  // namespace kc::platform::linux_desktop
