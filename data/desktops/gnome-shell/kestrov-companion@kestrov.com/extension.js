// Answers Kestrov Companion's question "where is the pointer?" on the
// session bus. It tells nothing else and takes nothing in.
import Gio from 'gi://Gio';
import { Extension } from 'resource:///org/gnome/shell/extensions/extension.js';

const PATH = '/com/kestrov/Companion/Pointer';
const INTERFACE = `<node>
  <interface name="com.kestrov.Companion.Pointer">
    <method name="GetPosition">
      <arg type="i" direction="out" name="x"/>
      <arg type="i" direction="out" name="y"/>
    </method>
  </interface>
</node>`;

export default class KestrovCompanionExtension extends Extension {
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
    this._pointer?.unexport();
    this._pointer = null;
  }
}
