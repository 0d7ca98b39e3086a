// The phone page's scripts share one global scope and run in the order index.html names them:
// connection.js (this: the connection's state and the alert, shown at a glance), sealing.js,
// pairing.js, queue.js (every request in order, one at a time), typing.js (the field),
// page.js (start).
"use strict";

const $ = (id) => document.getElementById(id);

// The connection as the page shows it. "stopped": the computer refused an event and nothing
// more is sent until the person acts; "unanswered": answers come that the page cannot believe;
// "elsewhere": another tab of this browser types for the pairing.
const STATE_TEXT = {
  unpaired: "Not paired",
  pairing: "Pairing…",
  ready: "Paired",
  sending: "Sending…",
  offline: "Offline, retrying",
  unanswered: "No answer, retrying",
  stopped: "Stopped",
  elsewhere: "In another tab",
};

let state = "unpaired";

function setState(next) {
  state = next;
  const shown = $("state");
  shown.dataset.state = next;
  shown.textContent = STATE_TEXT[next];
  $("unpaired").hidden = next !== "unpaired" && next !== "pairing";
  $("elsewhere").hidden = next !== "elsewhere";
  $("typing").hidden = !isPaired();
}

// Paired, and this tab is the one that types.
const isPaired = () => ["ready", "sending", "offline", "unanswered", "stopped"].includes(state);

function showUnpaired(text) {
  setState("unpaired");
  $("unpaired-text").textContent = text;
}

// The alert stays until what it tells has passed: a refusal until the person acts on it.
// Messages from the computer are shown as text, whatever they hold.
function showAlert(text, { retry = false } = {}) {
  $("message").textContent = text;
  $("retry").hidden = !retry;
  $("alert").hidden = !text;
}

const hideAlert = () => showAlert("");

const SCAN_AGAIN = "Press “Refresh” in Skribel's window, then scan the new code.";
