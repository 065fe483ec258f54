export type Connection = 'searching' | 'connected' | 'noService' | 'needsPairing' | 'incompatible' | 'unsupported';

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
