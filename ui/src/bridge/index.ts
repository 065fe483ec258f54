// The page's side of the native bridge: commands go out through the WebKit
// message handler, replies and events come back through window.__KESTROV__.
// In WebView2 both ways are its web messages.

export type EventHandler<T> = (payload: T) => void;
export type Unlisten = () => void;

interface Pending {
  resolve: (value: unknown) => void;
  reject: (error: string) => void;
}

interface NativeHandler {
  postMessage(message: { id: number; command: string; args: Record<string, unknown> }): void;
}

export interface KestrovReceiver {
  settle(id: number, ok: boolean, value: unknown): void;
  event(name: string, payload: unknown): void;
}

declare global {
  interface Window {
    __KESTROV__?: KestrovReceiver;
    webkit?: { messageHandlers?: { kestrov?: NativeHandler } };
    chrome?: { webview?: WebView2Channel };
  }
}

interface WebView2Channel extends NativeHandler {
  addEventListener(type: 'message', listener: (event: { data: unknown }) => void): void;
}

// What the native side posts: a command's reply, or an event.
type NativeMessage = { id: number; ok: boolean; value: unknown } | { event: string; payload: unknown };

let nextId = 1;
const pending = new Map<number, Pending>();
const handlers = new Map<string, Set<EventHandler<unknown>>>();

/** A rejection's text, whether it came from the native side or from a throw. */
export function errorText(error: unknown): string {
  if (typeof error === 'string') return error;
  if (error instanceof Error) return error.message;
  return String(error);
}

function settle(id: number, ok: boolean, value: unknown): void {
  const call = pending.get(id);
  if (!call) return;
  pending.delete(id);
  if (ok) call.resolve(value);
  else call.reject(typeof value === 'string' ? value : JSON.stringify(value));
}

function event(name: string, payload: unknown): void {
  const set = handlers.get(name);
  if (!set) return;
  // A copy, so a handler that unlistens does not disturb this delivery.
  for (const handler of [...set]) {
    try {
      handler(payload);
    } catch (error) {
      console.error(`handler of ${name} failed:`, error);
    }
  }
}

function received(message: NativeMessage): void {
  if ('event' in message) event(message.event, message.payload);
  else if (typeof message.id === 'number') settle(message.id, message.ok, message.value);
}

export function install(): void {
  window.__KESTROV__ = { settle, event };
  window.chrome?.webview?.addEventListener('message', ({ data }) => {
    if (data && typeof data === 'object') received(data as NativeMessage);
  });
}

function nativeHandler(): NativeHandler | undefined {
  return window.webkit?.messageHandlers?.kestrov ?? window.chrome?.webview;
}

// The native side's bounds (src/bridge/bridge_protocol.h). WebKit drops a
// message nested some 50,000 levels deep without a word, and the native side
// drops one past the size unread: either way the call would never settle, so
// such a call is refused here.
export const MAX_ARGS_DEPTH = 64;
export const MAX_MESSAGE_BYTES = 256 * 1024;

/** What keeps args from being posted; without recursion, so no depth can overflow the stack. */
function argsProblem(args: unknown): 'deep' | 'large' | undefined {
  const stack: [unknown, number][] = [[args, 1]];
  // Shared values are counted each time they appear, as JSON writes them out;
  // each takes at least a byte, so past the size bound the answer is known.
  for (let visited = 0; stack.length > 0; visited++) {
    if (visited > MAX_MESSAGE_BYTES) return 'large';
    const [value, depth] = stack.pop()!;
    if (value === null || typeof value !== 'object') continue;
    if (depth > MAX_ARGS_DEPTH) return 'deep';
    for (const child of Object.values(value)) stack.push([child, depth + 1]);
  }
  return undefined;
}

function utf8Bytes(text: string): number {
  // A UTF-16 unit takes one to three bytes: most texts need no encoding to tell.
  if (text.length > MAX_MESSAGE_BYTES || text.length * 3 <= MAX_MESSAGE_BYTES) return text.length;
  return new TextEncoder().encode(text).length;
}

/** Why a call can't be posted, or undefined when it can. */
function refusal(message: { id: number; command: string; args: unknown }): string | undefined {
  const problem = argsProblem(message.args);
  if (problem === 'deep')
    return `The call ${message.command} wasn't sent: its arguments nest deeper than ${MAX_ARGS_DEPTH} levels.`;
  if (problem === 'large' || utf8Bytes(JSON.stringify(message)) > MAX_MESSAGE_BYTES)
    return `The call ${message.command} wasn't sent: it is larger than ${MAX_MESSAGE_BYTES} bytes.`;
  return undefined;
}

export function invoke<T>(command: string, args: Record<string, unknown> = {}): Promise<T> {
  return new Promise<T>((resolve, reject) => {
    const native = nativeHandler();
    if (!native) {
      reject("The app's native side is not available.");
      return;
    }
    const id = nextId++;
    const message = { id, command, args };
    try {
      const refused = refusal(message);
      if (refused !== undefined) {
        reject(refused);
        return;
      }
      pending.set(id, { resolve: resolve as (value: unknown) => void, reject });
      native.postMessage(message);
    } catch (error) {
      pending.delete(id);
      reject(errorText(error));
    }
  });
}

export function listen<T>(name: string, handler: EventHandler<T>): Promise<Unlisten> {
  let set = handlers.get(name);
  if (!set) {
    set = new Set();
    handlers.set(name, set);
  }
  const entry = handler as EventHandler<unknown>;
  set.add(entry);
  return Promise.resolve(() => {
    handlers.get(name)?.delete(entry);
  });
}

type Level = 'error' | 'warn' | 'info';

function log(level: Level, message: string): Promise<void> {
  // Logging must never become a failure of its own for the caller.
  return invoke<null>('log:log', { level, message }).then(
    () => undefined,
    (error) => console.error(`log:log failed: ${errorText(error)}; message: ${message}`),
  );
}

export const logError = (message: string) => log('error', message);
export const logInfo = (message: string) => log('info', message);

export const appVersion = () => invoke<string>('app:version');

export const autostart = {
  isEnabled: () => invoke<boolean>('autostart:is_enabled'),
  enable: () => invoke<null>('autostart:enable'),
  disable: () => invoke<null>('autostart:disable'),
};

export const openUrl = (url: string) => invoke<null>('opener:open_url', { url });

install();
