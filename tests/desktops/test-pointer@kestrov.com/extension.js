// For the desktops stage only (never installed): moves the pointer as a
// mouse would and tells where a window is, so the test can put the pointer
// over a native Wayland window in a headless GNOME Shell.
/* exported init */
const { Clutter, Gio, GLib, Meta } = imports.gi;

const INTERFACE = `<node>
  <interface name="com.kestrov.Test.Pointer">
    <method name="MoveTo"><arg type="i" direction="in"/><arg type="i" direction="in"/></method>
    <method name="NativeWindow">
      <arg type="s" direction="in" name="title"/>
      <arg type="(iiii)" direction="out"/>
    </method>
  </interface>
</node>`;

class TestPointer {
  enable() {
    const seat = Clutter.get_default_backend().get_default_seat();
    this._device = seat.create_virtual_device(Clutter.InputDeviceType.POINTER_DEVICE);
    this._object = Gio.DBusExportedObject.wrapJSObject(INTERFACE, {
      MoveTo: (x, y) => this._device.notify_absolute_motion(GLib.get_monotonic_time(), x, y),
      NativeWindow(title) {
        for (const actor of global.get_window_actors()) {
          const window = actor.get_meta_window();
          if (window.get_title() === title && window.get_client_type() === Meta.WindowClientType.WAYLAND) {
            const r = window.get_frame_rect();
            return [r.x, r.y, r.width, r.height];
          }
        }
        return [0, 0, 0, 0];
      },
    });
    this._object.export(Gio.DBus.session, '/com/kestrov/Test/Pointer');
  }

  disable() {
    this._object.unexport();
    this._device = null;
  }
}

function init() {
  return new TestPointer();
}
