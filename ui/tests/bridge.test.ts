import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { MAX_ARGS_DEPTH, MAX_MESSAGE_BYTES, autostart, invoke, listen, logError, openUrl } from '../src/bridge';
import { fail, installFakeNative, ok, type FakeNative } from './fakeNative';

let native: FakeNative;

beforeEach(() => {
  native = installFakeNative();
});

afterEach(() => vi.restoreAllMocks());

describe('invoke', () => {
  it('posts id, command and args and resolves with the settled value', async () => {
    native.respond('get_settings', ok({ theme: 'dark' }));
    await expect(invoke('get_settings')).resolves.toEqual({ theme: 'dark' });
    expect(native.posted[0]).toMatchObject({ command: 'get_settings', args: {} });
    expect(typeof native.posted[0].id).toBe('number');
  });

  it('rejects with the error string', async () => {
    native.respond('open_log_folder', fail('Permission denied'));
    await expect(invoke('open_log_folder')).rejects.toBe('Permission denied');
  });

  it('settles concurrent calls by their own id, in any order', async () => {
    const first = invoke('kestrov_state');
    const second = invoke('get_settings');
    const [a, b] = native.posted;
    expect(a.id).not.toBe(b.id);
    window.__KESTROV__!.settle(b.id, true, 'second');
    window.__KESTROV__!.settle(a.id, false, 'first failed');
    await expect(second).resolves.toBe('second');
    await expect(first).rejects.toBe('first failed');
  });

  it('ignores a second or unknown settle', async () => {
    const call = invoke('kestrov_state');
    const { id } = native.posted[0];
    window.__KESTROV__!.settle(id, true, 1);
    window.__KESTROV__!.settle(id, true, 2);
    window.__KESTROV__!.settle(id + 1000, true, 3);
    await expect(call).resolves.toBe(1);
  });

  function nested(levels: number): Record<string, unknown> {
    const args: Record<string, unknown> = {};
    let inner = args;
    for (let level = 1; level < levels; level++) {
      const next: Record<string, unknown> = {};
      inner.a = next;
      inner = next;
    }
    return args;
  }

  // WebKit drops such a message without a word: the promise would never settle.
  it.each([MAX_ARGS_DEPTH + 1, 50_000, 200_000])(
    'refuses args nested %i levels deep without posting',
    async (levels) => {
      await expect(invoke('log:log', nested(levels))).rejects.toBe(
        `The call log:log wasn't sent: its arguments nest deeper than ${MAX_ARGS_DEPTH} levels.`,
      );
      expect(native.posted).toEqual([]);
    },
  );

  it('refuses args that refer to themselves', async () => {
    const args: Record<string, unknown> = {};
    args.self = args;
    await expect(invoke('log:log', args)).rejects.toMatch(/nest deeper than/);
    expect(native.posted).toEqual([]);
  });

  it('refuses a call larger than the native side reads, in UTF-8 bytes', async () => {
    const head = JSON.stringify({ id: 0, command: 'log:log', args: { message: '' } }).length;
    const fits = 'm'.repeat(MAX_MESSAGE_BYTES - head - 10);
    native.respond('log:log', ok(null));
    await expect(invoke('log:log', { message: fits })).resolves.toBeNull();
    const refused = `The call log:log wasn't sent: it is larger than ${MAX_MESSAGE_BYTES} bytes.`;
    for (const message of ['\u00e9'.repeat(MAX_MESSAGE_BYTES / 2), 'm'.repeat(100_000_000)])
      await expect(invoke('log:log', { message })).rejects.toBe(refused);
    await expect(invoke('log:log', { lines: new Array(MAX_MESSAGE_BYTES + 1).fill(0) })).rejects.toBe(refused);
    expect(native.posted).toHaveLength(1);
  });

  it('rejects args that JSON cannot hold', async () => {
    await expect(invoke('log:log', { n: BigInt(1) })).rejects.toMatch(/BigInt/);
    expect(native.posted).toEqual([]);
  });

  it('rejects with a sentence when there is no native side', async () => {
    window.webkit = undefined;
    await expect(invoke('kestrov_state')).rejects.toMatch(/not available/);
  });
});

describe('listen', () => {
  it('delivers events until unlistened', async () => {
    const seen: unknown[] = [];
    const stop = await listen('kestrov:state', (p) => seen.push(p));
    native.emit('kestrov:state', { n: 1 });
    native.emit('settings:changed', { n: 2 });
    stop();
    native.emit('kestrov:state', { n: 3 });
    expect(seen).toEqual([{ n: 1 }]);
  });

  it('keeps delivering to other handlers when one throws', async () => {
    const seen: string[] = [];
    const stops = [
      await listen('x:y', () => {
        throw new Error('boom');
      }),
      await listen('x:y', () => seen.push('second')),
    ];
    const consoleError = vi.spyOn(console, 'error').mockImplementation(() => {});
    native.emit('x:y', null);
    expect(seen).toEqual(['second']);
    expect(consoleError).toHaveBeenCalledOnce();
    stops.forEach((stop) => stop());
  });
});

describe('shell services', () => {
  it.each([
    ['autostart:is_enabled', () => autostart.isEnabled(), {}],
    ['autostart:enable', () => autostart.enable(), {}],
    ['autostart:disable', () => autostart.disable(), {}],
    ['opener:open_url', () => openUrl('mailto:a@b.c'), { url: 'mailto:a@b.c' }],
    ['log:log', () => logError('x failed: y'), { level: 'error', message: 'x failed: y' }],
  ])('%s is posted with its arguments', async (command, call, args) => {
    native.respond(command, ok(null));
    await call();
    expect(native.posted).toEqual([expect.objectContaining({ command, args })]);
  });

  it('a failed log write does not reject', async () => {
    native.respond('log:log', fail('no log'));
    vi.spyOn(console, 'error').mockImplementation(() => {});
    await expect(logError('m')).resolves.toBeUndefined();
  });
});
