#!/usr/bin/env bash
# Fails when a core source includes a platform header.
src="$1"
hits=$(grep -rnE '#include\s*[<"](gtk|gdk|glib|gio|webkit|libayatana|libevdev|linux/|sys/|unistd|pthread|X11|dbus|fcntl|poll)' \
  "$src" --include='*.h' --include='*.cpp' | grep -vE "^$src/(platform/linux|main)/")
if [ -n "$hits" ]; then
  echo "platform headers in the core:"; echo "$hits"; exit 1
fi
echo "core is free of platform headers"
