// The phone page: pairs with the computer that served it and types through it, live or on
// Send. Every request goes through one queue with one request in flight; the connection is
// one small state machine that the page shows as it is.
"use strict";

const STORE_KEY = "skribel.pairing";
const MODE_KEY = "skribel.mode";
const SESSION_LIFETIME_MS = 24 * 60 * 60 * 1000;
const RETRY_FIRST_MS = 250;
const RETRY_LONGEST_MS = 5000;
// A request the network swallowed is asked again after this long: the answer to an event that
// was typed meanwhile comes from the computer's record of answers, not from typing it again.
const REQUEST_PATIENCE_MS = 15000;

const $ = (id) => document.getElementById(id);
const field = $("field");

// ---------------------------------------------------------------------------------------------
// What the browser keeps: the device ID, the session and the next event number.

function loadPairing() {
  try {
    const stored = JSON.parse(localStorage.getItem(STORE_KEY) || "null");
    if (stored && typeof stored.deviceId === "string") return stored;
  } catch (_) {
    // A damaged entry is replaced below.
  }
  return { deviceId: randomHex(16) };
}

function savePairing() {
  try {
    localStorage.setItem(STORE_KEY, JSON.stringify(pairing));
  } catch (_) {
    // Private browsing may refuse storage: the page still types until it is closed.
  }
}

function randomHex(bytes) {
  const values = crypto.getRandomValues(new Uint8Array(bytes));
  return Array.from(values, (b) => b.toString(16).padStart(2, "0")).join("");
}

let pairing = loadPairing();

// Taken before the event is sent and kept across reloads, so that no number serves two events.
function takeEventNumber() {
  const stored = loadPairing();
  const next = Math.max(pairing.nextEvent || 1, stored.session === pairing.session ? stored.nextEvent || 1 : 1);
  pairing.nextEvent = next + 1;
  savePairing();
  return next;
}

// ---------------------------------------------------------------------------------------------
// The name a person recognises in the computer's device list: browser and platform.

function deviceName() {
  const agent = navigator.userAgent;
  const browsers = [
    [/EdgA?\//, "Edge"],
    [/SamsungBrowser\//, "Samsung Internet"],
    [/OPR\/|Opera/, "Opera"],
    [/Firefox\/|FxiOS\//, "Firefox"],
    [/CriOS\/|Chrome\/|Chromium\//, "Chrome"],
    [/Safari\//, "Safari"],
  ];
  const platforms = [
    [/Android/, "Android"],
    [/iPhone/, "iPhone"],
    [/iPad/, "iPad"],
    [/Windows/, "Windows"],
    [/Mac OS X|Macintosh/, "Mac"],
    [/CrOS/, "ChromeOS"],
    [/Linux/, "Linux"],
  ];
  const pick = (table) => (table.find(([pattern]) => pattern.test(agent)) || [null, null])[1];
  const browser = pick(browsers) || "Browser";
  const platform = pick(platforms);
  return platform ? `${browser} on ${platform}` : browser;
}

// ---------------------------------------------------------------------------------------------
// The connection's state, shown at a glance.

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

// ---------------------------------------------------------------------------------------------
// Requests.

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

async function post(path, body, headers) {
  const abort = new AbortController();
  const timer = setTimeout(() => abort.abort(), REQUEST_PATIENCE_MS);
  try {
    const response = await fetch(path, {
      method: "POST",
      headers: { "Content-Type": "application/json", ...headers },
      body,
      cache: "no-store",
      signal: abort.signal,
    });
    const text = await response.text();
    return { status: response.status, text };
  } finally {
    clearTimeout(timer);
  }
}

function jsonOf(text) {
  try {
    return JSON.parse(text);
  } catch (_) {
    return null;
  }
}

// Asks until an answer comes, waiting longer after each failure.
async function postUntilAnswered(path, bodyOf, headers) {
  let wait = RETRY_FIRST_MS;
  for (;;) {
    try {
      const answer = await post(path, bodyOf(), headers);
      // 502-504 come from something between phone and computer, never from the computer.
      if (answer.status < 502 || answer.status > 504) return answer;
    } catch (_) {
      // No answer: the network is down or the answer was lost on the way.
    }
    if (isPaired()) setState("offline");
    await sleep(wait);
    wait = Math.min(wait * 2, RETRY_LONGEST_MS);
  }
}

// ---------------------------------------------------------------------------------------------
// Sealing: what the page sends is encrypted and authenticated under the key that came in the
// code, with TweetNaCl's secretbox (XSalsa20-Poly1305) and a fresh random nonce each time. The
// key never leaves the phone; whoever reads the network sees neither the text nor a way to type.

const NONCE_BYTES = 24;

function bytesFromBase64Url(text) {
  const standard = text.replace(/-/g, "+").replace(/_/g, "/");
  const binary = atob(standard + "=".repeat((4 - (standard.length % 4)) % 4));
  return Uint8Array.from(binary, (c) => c.charCodeAt(0));
}

function base64Of(bytes) {
  let binary = "";
  for (const byte of bytes) binary += String.fromCharCode(byte);
  return btoa(binary);
}

// The sealed form: base64 of the nonce followed by the secretbox of the object's JSON.
function seal(key, object) {
  const nonce = nacl.randomBytes(NONCE_BYTES);
  const box = nacl.secretbox(new TextEncoder().encode(JSON.stringify(object)), nonce, key);
  const sealed = new Uint8Array(NONCE_BYTES + box.length);
  sealed.set(nonce);
  sealed.set(box, NONCE_BYTES);
  return base64Of(sealed);
}

const deviceKey = () => bytesFromBase64Url(pairing.key);

// ---------------------------------------------------------------------------------------------
// Pairing.

// The code's link carries the pairing token in its fragment, which browsers never send.
// It leaves the address bar at once, so that it is neither bookmarked nor shared.
function takeFragment() {
  const fragment = location.hash.slice(1);
  if (!fragment) return null;
  history.replaceState(null, "", location.pathname + location.search);
  const [token, key] = fragment.split(".");
  if (!/^[0-9a-f]{64}$/.test(token) || !/^[A-Za-z0-9_-]{43}$/.test(key || "")) {
    return { unreadable: true };
  }
  return { token, key };
}

async function pair(code) {
  setState("pairing");
  const request = {
    pairing_token: code.token,
    device_name: deviceName(),
    device_type: "browser",
    device_id: pairing.deviceId,
  };
  // The request sealed under the key proves that this page scanned the code.
  const body = JSON.stringify({ ...request, proof: seal(bytesFromBase64Url(code.key), request) });
  const answer = await postUntilAnswered("/pair", () => body, {});
  const paired = jsonOf(answer.text);
  if (answer.status === 200 && paired && paired.session_token) {
    pairing = {
      deviceId: pairing.deviceId,
      session: paired.session_token,
      key: code.key,
      expiresAt: Date.parse(paired.expires_at) || Date.now() + SESSION_LIFETIME_MS,
      nextEvent: 1,
    };
    savePairing();
    startTyping();
    return;
  }
  if (answer.status === 401) {
    showUnpaired(`This code was already used or has expired. ${SCAN_AGAIN}`);
  } else {
    showUnpaired(`The computer could not pair this phone${paired && paired.message ? `: ${paired.message}` : ""}. ${SCAN_AGAIN}`);
  }
}

function forgetSession(text) {
  pairing = { deviceId: pairing.deviceId };
  savePairing();
  work.length = 0;
  showUnpaired(text);
}

// ---------------------------------------------------------------------------------------------
// Events: one numbered request each, asked again until answered.

async function sendEvent(event) {
  let number = takeEventNumber();
  for (let conflicts = 0; ; ) {
    // Sealed once: a retry sends the same bytes, which the computer answers without typing.
    const body = JSON.stringify({ sealed: seal(deviceKey(), { event_number: number, ...event }) });
    const answer = await postUntilAnswered("/text", () => body, {
      Authorization: `Bearer ${pairing.session}`,
    });
    if (answer.status === 200) return { typed: true };
    if (answer.status === 401) return { lost: true };
    // Another tab of this page took the number meanwhile.
    if (answer.status === 409 && ++conflicts < 5) {
      number = takeEventNumber();
      continue;
    }
    const body500 = jsonOf(answer.text);
    const reason = (body500 && (body500.detail || body500.error)) || answer.text.trim();
    return { refused: reason || `answer ${answer.status}` };
  }
}

// ---------------------------------------------------------------------------------------------
// Typing. `desktop` is what the computer holds of the current line as far as the page knows;
// `work` holds, in order, lines ended with Return or Send, Clear's cuts and Backspaces in an
// empty field. After each answer the next step is worked out afresh, so that every change made
// while a request was out is merged into the next one.

let mode = localStorage.getItem(MODE_KEY) === "send" ? "send" : "live";
let desktop = "";
const work = [];
let running = false;

const chars = (text) => Array.from(text);

// The smallest edit from `from` to `to` in backspaces and one insertion, by code point: an
// emoji is one character, never two halves.
function edit(from, to) {
  const a = chars(from);
  const b = chars(to);
  let same = 0;
  while (same < a.length && same < b.length && a[same] === b[same]) same += 1;
  return { remove: a.length - same, insert: b.slice(same).join("") };
}

function goal() {
  const head = work[0];
  if (head) return head.kind === "commit" ? head.text : "";
  return mode === "live" ? field.value : desktop;
}

function nextStep() {
  for (;;) {
    const change = edit(desktop, goal());
    if (change.remove > 0) {
      return { event: { type: "BACKSPACE" }, after: chars(desktop).slice(0, -1).join("") };
    }
    if (change.insert) {
      return { event: { type: "TEXT", content: change.insert }, after: desktop + change.insert };
    }
    const head = work[0];
    if (!head) return null;
    if (head.kind === "commit" && !head.newline) {
      work.shift();
      desktop = "";
      continue;
    }
    const type = head.kind === "commit" ? "NEWLINE" : "BACKSPACE";
    return { event: { type }, after: "", finishes: head };
  }
}

async function run() {
  if (running) return;
  running = true;
  try {
    for (let step = nextStep(); step && isPaired(); step = nextStep()) {
      setState("sending");
      const result = await sendEvent(step.event);
      if (result.lost) {
        forgetSession(`This phone is no longer paired: the pairing expired or was forgotten on the computer. ${SCAN_AGAIN}`);
        return;
      }
      if (result.refused) {
        showMessage(`Your computer did not type that: ${result.refused}`);
        // What could not be typed leaves the field, which shows what the computer holds.
        if (step.event.type === "TEXT") {
          if (work[0] && work[0].kind === "commit") {
            work.shift();
            desktop = "";
          } else if (mode === "live") {
            field.value = desktop;
          }
          continue;
        }
      } else if (step.event.type === "TEXT") {
        showMessage("");
      }
      desktop = step.after;
      if (step.finishes && work[0] === step.finishes) work.shift();
    }
  } finally {
    running = false;
    if (isPaired()) setState("ready");
  }
}

const isPaired = () => state === "ready" || state === "sending" || state === "offline";

function kick() {
  if (isPaired()) run();
}

function commitField(newline) {
  work.push({ kind: "commit", text: mode === "live" ? field.value : "", newline });
  field.value = "";
  kick();
}

function sendField() {
  const lines = field.value.split("\n");
  lines.forEach((line, i) => work.push({ kind: "commit", text: line, newline: i < lines.length - 1 }));
  field.value = "";
  kick();
}

function setMode(next) {
  if (next === mode) return;
  if (next === "send") commitField(false);
  mode = next;
  try {
    localStorage.setItem(MODE_KEY, mode);
  } catch (_) {
    // Not remembered, still used.
  }
  showMode();
  kick();
  field.focus();
}

function showMode() {
  $("mode-live").setAttribute("aria-checked", String(mode === "live"));
  $("mode-send").setAttribute("aria-checked", String(mode === "send"));
  $("send").hidden = mode !== "send";
  field.enterKeyHint = mode === "live" ? "enter" : "send";
  field.placeholder =
    mode === "live"
      ? "Type here: it appears on your computer as you type"
      : "Write here, then press Send";
}

function startTyping() {
  desktop = "";
  work.length = 0;
  field.value = "";
  setState("ready");
  $("device").textContent = `This phone: ${deviceName()}`;
  showMessage("");
  field.focus();
  kick();
}

// Live: every change of the field, composition included, is sent as it happens; the end of a
// composition may change the text without an input event of its own.
field.addEventListener("input", () => {
  if (mode === "live") kick();
});
field.addEventListener("compositionend", () => {
  if (mode === "live") kick();
});
field.addEventListener("beforeinput", (event) => {
  if (mode !== "live") return;
  if (event.inputType === "insertLineBreak" || event.inputType === "insertParagraph") {
    event.preventDefault();
    commitField(true);
  }
});
field.addEventListener("keydown", (event) => {
  if (event.isComposing) return;
  if (mode === "live" && event.key === "Backspace" && field.value === "") {
    event.preventDefault();
    work.push({ kind: "backspace" });
    kick();
  } else if (mode === "send" && event.key === "Enter" && (event.ctrlKey || event.metaKey)) {
    event.preventDefault();
    sendField();
  }
});

$("mode-live").addEventListener("click", () => setMode("live"));
$("mode-send").addEventListener("click", () => setMode("send"));
$("send").addEventListener("click", () => {
  sendField();
  field.focus();
});
$("clear").addEventListener("click", () => {
  if (mode === "live") commitField(false);
  else field.value = "";
  field.focus();
});
window.addEventListener("online", kick);

// ---------------------------------------------------------------------------------------------
// Start.

showMode();
const code = takeFragment();
if (code && code.token) {
  pair(code);
} else if (code) {
  showUnpaired(`This link holds no code that Skribel made. ${SCAN_AGAIN}`);
} else if (pairing.session && pairing.key && pairing.expiresAt > Date.now()) {
  startTyping();
} else if (pairing.session) {
  forgetSession(`This phone's pairing has expired after 24 hours. ${SCAN_AGAIN}`);
} else {
  showUnpaired("Scan the code in Skribel's window on your computer with this phone's camera, then open the link.");
}
