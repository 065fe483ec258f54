// Tells Kestrov Companion where the pointer is when it moves, at most once
// every 30 ms, and once at the start. The same for Plasma 5.27 and 6: both
// have workspace.cursorPos, its change signal and callDBus.
var SERVICE = 'com.kestrov.Companion';
var PATH = '/com/kestrov/Companion/Pointer';
var INTERFACE = 'com.kestrov.Companion.Pointer';
var INTERVAL_MS = 30;

var lastSent = -Infinity;
var pending = false;
var timer = null;

function send() {
  var at = workspace.cursorPos;
  lastSent = new Date().getTime();
  pending = false;
  // The app may not run: a call nobody answers is harmless.
  callDBus(SERVICE, PATH, INTERFACE, 'MovedTo', Math.round(at.x), Math.round(at.y));
}

function moved() {
  var wait = lastSent + INTERVAL_MS - new Date().getTime();
  if (wait <= 0) {
    send();
  } else if (!pending) {
    // The last move of a burst is sent too, once the interval is over.
    pending = true;
    if (!timer) {
      timer = new QTimer();
      timer.singleShot = true;
      timer.timeout.connect(function () {
        if (pending) send();
      });
    }
    timer.interval = wait;
    timer.start();
  }
}

workspace.cursorPosChanged.connect(moved);
send();
