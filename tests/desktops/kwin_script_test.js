// The KWin script's logic against a stand-in workspace, timer and bus: it
// tells the pointer once at the start, then at most once every 30 ms, and
// the last move of a burst is told too. Run by node with the script's path.
'use strict';
const fs = require('fs');
const vm = require('vm');
const assert = require('assert');

let now = 1000;
const calls = [];
const timers = [];
const listeners = [];
const workspace = { cursorPos: { x: 10.4, y: 20.6 }, cursorPosChanged: { connect: (f) => listeners.push(f) } };
class QTimer {
  constructor() {
    this.timeout = { connect: (f) => (this.fire = f) };
    timers.push(this);
  }
  start() {
    this.due = now + this.interval;
  }
}
const context = {
  workspace,
  QTimer,
  callDBus: (...args) => calls.push(args),
  Date: class extends Date {
    getTime() {
      return now;
    }
  },
  Math,
};
vm.runInNewContext(fs.readFileSync(process.argv[2], 'utf8'), context);

const move = (x, y, after) => {
  now += after;
  for (const t of timers) if (t.due !== undefined && t.due <= now) (t.due = undefined), t.fire();
  workspace.cursorPos = { x, y };
  listeners.forEach((f) => f());
};
const tick = (after) => {
  now += after;
  for (const t of timers) if (t.due !== undefined && t.due <= now) (t.due = undefined), t.fire();
};
const told = () => calls.map((c) => [c[4], c[5]]);
const cases = [];
const check = (name, test) => cases.push([name, test]);

check('tells at the start, rounded, to the app', () => {
  assert.deepStrictEqual(calls[0], ['com.kestrov.Companion', '/com/kestrov/Companion/Pointer', 'com.kestrov.Companion.Pointer', 'MovedTo', 10, 21]);
});
check('a burst within 30 ms is told once, then its last move when the interval ends', () => {
  calls.length = 0;
  move(100, 100, 40);
  move(101, 100, 5);
  move(102, 100, 5);
  assert.deepStrictEqual(told(), [[100, 100]]);
  tick(25);
  assert.deepStrictEqual(told(), [[100, 100], [102, 100]]);
  tick(100);
  assert.deepStrictEqual(told(), [[100, 100], [102, 100]]);
});
check('a move after a pause is told at once', () => {
  calls.length = 0;
  move(300, 200, 500);
  assert.deepStrictEqual(told(), [[300, 200]]);
});

let failed = 0;
for (const [name, test] of cases) {
  try {
    test();
    console.log(`ok: ${name}`);
  } catch (error) {
    failed += 1;
    console.log(`not ok: ${name}: ${error.message}`);
  }
}
process.exit(failed ? 1 : 0);
