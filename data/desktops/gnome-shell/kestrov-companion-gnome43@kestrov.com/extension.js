// Answers Kestrov Companion's question "where is the pointer?" on the
// session bus. It tells nothing else and takes nothing in. (GNOME 43 and 44
// load extensions in this older form; the other folder serves GNOME 45 on.)
/* exported init */
const { Gio } = imports.gi;

const PATH = '/com/kestrov/Companion/Pointer';
const INTERFACE = `<node>
  <interface name="com.kestrov.Companion.Pointer">
    <method name="GetPosition">
      <arg type="i" direction="out" name="x"/>
      <arg type="i" direction="out" name="y"/>
    </method>
  </interface>
</node>`;

class KestrovCompanionExtension {
  enable() {
    this._pointer = Gio.DBusExportedObject.wrapJSObject(INTERFACE, {
      GetPosition() {
        const [x, y] = global.get_pointer();
        return [x, y];
      },
    });
    this._pointer.export(Gio.DBus.session, PATH);
  }

  disable() {
    if (this._pointer) this._pointer.unexport();
    this._pointer = null;
  }
}

function init() {
  return new KestrovCompanionExtension();
}
