// The phone page's scripts share one global scope and run in the order index.html names them:
// connection.js (this: the connection's state, shown at a glance), sealing.js, pairing.js,
// queue.js (every request in order, one at a time), typing.js (the field), page.js (start).
"use strict";

const $ = (id) => document.getElementById(id);

const STATE_TEXT = {
  unpaired: "Not paired",
  pairing: "Pairing…",
  ready: "Paired",
  sending: "Sending…",
  offline: "Offline, retrying",
};

let state = "unpaired";

function setState(next) {
  state = next;
  const shown = $("state");
  shown.dataset.state = next;
  shown.textContent = STATE_TEXT[next];
  const paired = next !== "unpaired" && next !== "pairing";
  $("unpaired").hidden = paired;
  $("typing").hidden = !paired;
}

const isPaired = () => state === "ready" || state === "sending" || state === "offline";

function showUnpaired(text) {
  setState("unpaired");
  $("unpaired-text").textContent = text;
}

// Messages from the computer are shown as text, whatever they hold.
function showMessage(text) {
  const message = $("message");
  message.textContent = text;
  message.hidden = !text;
}

const SCAN_AGAIN = "Press “Refresh” in Skribel's window, then scan the new code.";
