#pragma once
// Where the pointer is on a Wayland session, as the compositor tells it
// through what the package installs for it: GNOME Shell answers through our
// extension when asked; KWin's script calls us when the pointer moves.
// A position counts only when it comes from the compositor's own bus name,
// and it only places a label.
#include <gio/gio.h>

#include <optional>
#include <string>

#include "ports/screen.h"

namespace kc::platform::linux_desktop {

inline constexpr const char* kPointerPath = "/com/kestrov/Companion/Pointer";
inline constexpr const char* kPointerInterface = "com.kestrov.Companion.Pointer";
inline constexpr const char* kGnomeShellName = "org.gnome.Shell";
inline constexpr const char* kKWinName = "org.kde.KWin";

enum class PointerTeller { Nobody, GnomeShell, KWin };

// Main thread only, like the bus connection it uses.
class CompositorPointer {
public:
    // Without a connection it never tells anything.
    explicit CompositorPointer(GDBusConnection* session);
    ~CompositorPointer();
    CompositorPointer(const CompositorPointer&) = delete;
    CompositorPointer& operator=(const CompositorPointer&) = delete;

    // Asks GNOME Shell when its extension is there; else KWin's last word.
    std::optional<ports::Point> position();
    PointerTeller teller() const { return teller_; }

private:
    static void onMethodCall(GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar* method,
                             GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self);
    static void onKWinOwner(GDBusConnection*, const gchar* name, const gchar* owner, gpointer self);
    static void onKWinGone(GDBusConnection*, const gchar* name, gpointer self);
    std::optional<ports::Point> askGnomeShell();
    void told(PointerTeller teller);

    GDBusConnection* session_ = nullptr;
    guint registration_ = 0;
    guint kwinWatch_ = 0;
    std::string kwinOwner_;
    std::optional<ports::Point> kwinPosition_;
    // GNOME Shell without the extension is asked again now and then, so
    // turning it on needs no restart of the app.
    gint64 nextShellQuestion_ = 0;
    // Its last answer, kept while it is too busy to answer, dropped when it refuses.
    std::optional<ports::Point> lastShellPosition_;
    PointerTeller teller_ = PointerTeller::Nobody;
};

}  // namespace kc::platform::linux_desktop
