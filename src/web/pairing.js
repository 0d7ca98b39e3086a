// Pairing: what the browser keeps (the device ID, the session, its key and the next event
// number), the code's fragment, and the pairing request that proves the page scanned it.
"use strict";

const STORE_KEY = "skribel.pairing";
const SESSION_LIFETIME_MS = 24 * 60 * 60 * 1000;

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

const deviceKey = () => bytesFromBase64Url(pairing.key);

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
  dropUnsent();
  showUnpaired(text);
}
