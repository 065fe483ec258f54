// The bridge in WebView2: commands out and replies and events back, all as web messages.
import { beforeEach, describe, expect, it, vi } from 'vitest';

interface Channel {
  posted: { id: number; command: string; args: Record<string, unknown> }[];
  post(data: unknown): void;
}

function installWebView2(): Channel {
  const target = new EventTarget();
  const posted: Channel['posted'] = [];
  window.webkit = undefined;
  window.chrome = {
    webview: {
      postMessage: (message) => posted.push(JSON.parse(JSON.stringify(message))),
      addEventListener: (type, listener) =>
        target.addEventListener(type, (e) => listener({ data: (e as MessageEvent).data })),
    },
  };
  return { posted, post: (data) => target.dispatchEvent(new MessageEvent('message', { data })) };
}

let channel: Channel;
let bridge: typeof import('../src/bridge');

beforeEach(async () => {
  channel = installWebView2();
  vi.resetModules();
  bridge = await import('../src/bridge');
});

describe('bridge over WebView2 web messages', () => {
  it('posts the call and settles it by the reply with its id', async () => {
    const first = bridge.invoke('kestrov_state');
    const second = bridge.invoke('set_theme', { theme: 'dark' });
    const [a, b] = channel.posted;
    expect(b).toMatchObject({ command: 'set_theme', args: { theme: 'dark' } });
    channel.post({ id: b.id, ok: false, value: 'refused' });
    channel.post({ id: a.id, ok: true, value: { connection: 'searching' } });
    await expect(first).resolves.toEqual({ connection: 'searching' });
    await expect(second).rejects.toBe('refused');
  });

  it('delivers events to their listeners only', async () => {
    const seen: unknown[] = [];
    await bridge.listen('feedback:view', (p) => seen.push(p));
    channel.post({ event: 'feedback:view', payload: { labels: [] } });
    channel.post({ event: 'kestrov:state', payload: 1 });
    expect(seen).toEqual([{ labels: [] }]);
  });

  it.each([['text'], [null], [42], [{ id: 'one', ok: true, value: 1 }], [{}]])(
    'ignores a message that is neither a reply nor an event: %j',
    async (message) => {
      const call = bridge.invoke('get_settings');
      expect(() => channel.post(message)).not.toThrow();
      channel.post({ id: channel.posted[0].id, ok: true, value: 'settled' });
      await expect(call).resolves.toBe('settled');
    },
  );
});
