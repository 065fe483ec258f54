export type Connection =
  | 'searching'
  | 'connected'
  | 'noService'
  | 'needsPairing'
  | 'incompatible'
  | 'unsupported'
  | 'bluetoothOff'
  | 'noAdapter'
  | 'bluetoothStopped'
  | 'noSystemBus';

export interface DeviceInfo {
  protocol: number;
  firmware: string;
  id: string;
}

export interface DeviceStatus {
  battery: number;
  charging: boolean;
  state: string;
  pointer: string;
  speech: string;
  scroll: boolean;
  drag: boolean;
}

export interface DeviceEvent {
  n: number;
  type: string;
  text?: string;
  name?: string;
}

export interface DeviceState {
  // Kept open: a newer native side may report a state this page doesn't know.
  connection: Connection | (string & {});
  name: string | null;
  info: DeviceInfo | null;
  status: DeviceStatus | null;
  lastEvent: DeviceEvent | null;
  commands: boolean;
  updates: boolean;
  slot: string | null;
}

export type Theme = 'system' | 'light' | 'dark';

export interface Settings {
  keyClicks: boolean;
  chordWindowMs: number;
  feedback: boolean;
  feedbackMs: number;
  theme: Theme;
  lowBatteryNotice: boolean;
}

export const initialDeviceState = (): DeviceState => ({
  connection: 'searching',
  name: null,
  info: null,
  status: null,
  lastEvent: null,
  commands: false,
  updates: false,
  slot: null,
});

export type SettingsLoadState = 'unavailable' | 'loading' | 'ready' | 'failed';

export interface ShownIf {
  k: string;
  v: number;
}

/** One setting as the device describes it; the page knows none by name. */
export interface SettingItem {
  i: number;
  key: string;
  group: string;
  title: string;
  // Kept open: a newer device may describe a kind this page doesn't draw.
  kind: 'toggle' | 'choice' | 'number' | (string & {});
  default: number;
  min: number;
  max: number;
  step: number;
  decimals: number;
  unit: string;
  zero: string;
  format: string;
  choices: string[];
  shownIf: ShownIf | null;
  detail: string;
}

export interface DeviceSettings {
  state: SettingsLoadState | (string & {});
  items: SettingItem[];
  values: Record<string, number>;
}

export const initialDeviceSettings = (): DeviceSettings => ({ state: 'unavailable', items: [], values: {} });

export type UpdateStage =
  | 'idle'
  | 'starting'
  | 'sending'
  | 'verifying'
  | 'restarting'
  | 'confirming'
  | 'done'
  | 'unconfirmed'
  | 'failed'
  | 'cancelled';

export interface UpdateState {
  state: UpdateStage | (string & {});
  version: string;
  size: number;
  done: number;
  error: string | null;
}

export const initialUpdateState = (): UpdateState => ({ state: 'idle', version: '', size: 0, done: 0, error: null });

/** A firmware file that passed the native checks. */
export interface FirmwareFile {
  path: string;
  name: string;
  version: string;
  built: string;
  size: number;
}

/** What keeps Key clicks from the keyboards; each asks something else of the user. */
export type KeyClicksReason =
  '' | 'access' | 'stalled' | 'virtualKeyboard' | 'noVirtualKeyboard' | 'system' | 'session';

/** Whether Key clicks can read the keyboards; `problem` (the system's words) is empty when nothing is wrong. */
export interface KeyClicksState {
  hookInstalled: boolean;
  problem: string;
  reason: KeyClicksReason;
}

/** What this computer asks before Key clicks may read the keyboards. */
export interface KeyboardAccess {
  /** The system asks for a one-time step by an administrator at all. */
  stepNeeded: boolean;
  ruleInstalled: boolean;
  /** Where the rule is, or where it goes. */
  rulePath: string;
  /** The installed guide; empty when there is none. */
  guidePath: string;
}

/** Whether the desktop shows the tray icon; without it the window is the way in and out. */
export interface TrayState {
  visible: boolean;
}

/** Whether the labels can follow the pointer everywhere on this desktop. */
export interface LabelPlacement {
  /** "x11Windows": a Wayland session, where the cursor is known only over X11 windows. */
  followsPointer: 'everywhere' | 'x11Windows' | 'compositor';
}
