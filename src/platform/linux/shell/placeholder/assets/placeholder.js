// The bridge's page half in its smallest form, so that the placeholder page
// still answers commands and events.
const pending = new Map();
let nextId = 1;
window.__KESTROV__ = {
  settle(id, ok, value) {
    const entry = pending.get(id);
    if (!entry) return;
    pending.delete(id);
    (ok ? entry.resolve : entry.reject)(value);
  },
  event() {},
};
window.kestrovInvoke = (command, args = {}) =>
  new Promise((resolve, reject) => {
    const id = nextId++;
    pending.set(id, { resolve, reject });
    window.webkit.messageHandlers.kestrov.postMessage({ id, command, args });
  });
