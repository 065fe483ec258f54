// A stand-in for the native side: records every posted command and lets a
// test answer it, or answers at once through a table of replies.
import { vi } from 'vitest';

export interface Posted {
  id: number;
  command: string;
  args: Record<string, unknown>;
}

export type Reply = { ok: true; value: unknown } | { ok: false; error: string };
export type Responder = (args: Record<string, unknown>) => Reply | undefined;

export interface FakeNative {
  posted: Posted[];
  commands(): string[];
  respond(command: string, responder: Responder | Reply): void;
  settle(command: string, reply: Reply): void;
  emit(name: string, payload: unknown): void;
}

export const ok = (value: unknown): Reply => ({ ok: true, value });
export const fail = (error: string): Reply => ({ ok: false, error });

function deliver(id: number, reply: Reply): void {
  const receiver = window.__KESTROV__!;
  // Replies come back asynchronously, as they do from the real shell.
  queueMicrotask(() => receiver.settle(id, reply.ok, reply.ok ? reply.value : reply.error));
}

export function installFakeNative(): FakeNative {
  const posted: Posted[] = [];
  const responders = new Map<string, Responder>();
  const postMessage = vi.fn((message: Posted) => {
    const copy = JSON.parse(JSON.stringify(message)) as Posted;
    posted.push(copy);
    const reply = responders.get(copy.command)?.(copy.args);
    if (reply) deliver(copy.id, reply);
  });
  window.webkit = { messageHandlers: { kestrov: { postMessage } } };
  return {
    posted,
    commands: () => posted.map((p) => p.command),
    respond(command, responder) {
      responders.set(command, typeof responder === 'function' ? responder : () => responder);
    },
    settle(command, reply) {
      const call = [...posted].reverse().find((p) => p.command === command);
      if (!call) throw new Error(`no call of ${command}`);
      deliver(call.id, reply);
    },
    emit(name, payload) {
      window.__KESTROV__!.event(name, JSON.parse(JSON.stringify(payload)));
    },
  };
}

export function logLines(native: FakeNative, level?: string): string[] {
  return native.posted
    .filter((p) => p.command === 'log:log' && (!level || p.args.level === level))
    .map((p) => String(p.args.message));
}
