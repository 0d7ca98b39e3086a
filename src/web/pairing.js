// Pairing: what the browser keeps (the device ID, the session, its key and the next event
// number), the code's fragment, the pairing request that proves the page scanned it, and which
// of the browser's tabs types for the pairing.
"use strict";

const STORE_KEY = "skribel.pairing";
const TYPIST_KEY = "skribel.typist";
const SESSION_LIFETIME_MS = 24 * 60 * 60 * 1000;

function randomHex(bytes) {
  const values = crypto.getRandomValues(new Uint8Array(bytes));
  return Array.from(values, (b) => b.toString(16).padStart(2, "0")).join("");
}

// This tab, among the tabs of this page that the browser has open.
const TAB = randomHex(8);

function storedItem(key) {
  try {
    return JSON.parse(localStorage.getItem(key) || "null");
  } catch (_) {
    return null;
  }
}

function storeItem(key, value) {
  try {
    localStorage.setItem(key, JSON.stringify(value));
  } catch (_) {
    // Private browsing may refuse storage: the page still types until it is closed.
  }
}

function loadPairing() {
  const stored = storedItem(STORE_KEY);
  if (stored && typeof stored.deviceId === "string") return stored;
  return { deviceId: randomHex(16) };
}

let pairing = loadPairing();

// Keeps `next` as the browser's pairing, unless another tab has kept a newer one meanwhile:
// an old tab never writes its pairing over the one a newer code made. Whether it was kept.
function keepPairing(next) {
  const stored = loadPairing();
  if ((stored.pairedAt || 0) > (next.pairedAt || 0)) {
    pairing = stored;
    return false;
  }
  pairing = next;
  storeItem(STORE_KEY, pairing);
  return true;
}

// The number for the next event: kept across reloads and shared by the browser's tabs, and
// moved on only once the computer has answered for it, so that it is never ahead of the
// computer's count. An event sent again is sent with its number; one sent anew never is.
function eventNumber() {
  const stored = loadPairing();
  return Math.max(pairing.nextEvent || 1, stored.session === pairing.session ? stored.nextEvent || 1 : 1);
}

function keepEventNumber(next) {
  keepPairing({ ...pairing, nextEvent: Math.max(next, eventNumber()) });
}

const deviceKey = () => bytesFromBase64Url(pairing.key);

// One tab types at a time for the pairing: the last to start or to be chosen with "Type here".
// The others stand aside, so that no two number events at once.
function claimTyping() {
  storeItem(TYPIST_KEY, { tab: TAB });
}

function typesHere() {
  const typist = storedItem(TYPIST_KEY);
  return !typist || typist.tab === TAB;
}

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
    keepPairing({
      deviceId: pairing.deviceId,
      session: paired.session_token,
      key: code.key,
      expiresAt: Date.parse(paired.expires_at) || Date.now() + SESSION_LIFETIME_MS,
      pairedAt: Date.now(),
      nextEvent: 1,
    });
    claimTyping();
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
  keepPairing({ deviceId: pairing.deviceId, pairedAt: pairing.pairedAt });
  dropUnsent();
  showUnpaired(text);
}
