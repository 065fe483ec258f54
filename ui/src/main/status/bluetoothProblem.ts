/** Bluetooth itself can't be used right now, for a reason the user can fix. */
export interface BluetoothProblem {
  /** The connection as Status shows it. */
  label: string;
  /** What happened and what to do, under the Status list. */
  hint: string;
  /** The problem inside a sentence: "Paused: {reason}". */
  reason: string;
  /** What to do, as the start of a sentence. */
  fix: string;
}

const problems: Record<string, BluetoothProblem> = {
  bluetoothOff: {
    label: 'Bluetooth is off',
    hint: 'Bluetooth is turned off on this computer. Turn it on in the Bluetooth settings, and the app finds Kestrov by itself.',
    reason: 'Bluetooth is off',
    fix: 'Turn Bluetooth on',
  },
  noAdapter: {
    label: 'No Bluetooth adapter',
    hint: 'This computer has no Bluetooth adapter. Plug one in, and the app finds Kestrov by itself.',
    reason: 'this computer has no Bluetooth adapter',
    fix: 'Plug in a Bluetooth adapter',
  },
  bluetoothStopped: {
    label: 'Bluetooth service not running',
    hint: "The Bluetooth service isn't running on this computer. Start it (for example: sudo systemctl start bluetooth), or restart the computer, and the app finds Kestrov by itself.",
    reason: "the Bluetooth service isn't running",
    fix: 'Start the Bluetooth service',
  },
  noSystemBus: {
    label: "Can't reach the system bus",
    hint: "The app reaches Bluetooth through the system's message bus (D-Bus), and it can't reach it on this computer: the D-Bus service isn't running, or the app runs in a container or sandbox that leaves it out. Start the D-Bus service (for example: sudo systemctl start dbus), or run the app outside the container, and the app finds Kestrov by itself.",
    reason: "the app can't reach the system bus",
    fix: 'Let the app reach the system bus',
  },
};

export function bluetoothProblem(connection: string): BluetoothProblem | null {
  return Object.hasOwn(problems, connection) ? problems[connection] : null;
}
