// Sealing: what the page sends is encrypted and authenticated under the key that came in the
// code, with TweetNaCl's secretbox (XSalsa20-Poly1305) and a fresh random nonce each time, and
// the computer's answers come back the same way. The key never leaves the phone; whoever reads
// the network sees neither the text nor a way to type, and cannot forge an answer.
"use strict";

const NONCE_BYTES = 24;
// Plain bytes are padded with spaces to a multiple of this: the size of what crosses the
// network tells one short text from another, or a Backspace from a letter, no more.
const PADDING = 64;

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

// The sealed form: base64 of the nonce followed by the secretbox of the object's padded JSON.
function seal(key, object) {
  const json = new TextEncoder().encode(JSON.stringify(object));
  const plain = new Uint8Array(Math.ceil(json.length / PADDING) * PADDING).fill(0x20);
  plain.set(json);
  const nonce = nacl.randomBytes(NONCE_BYTES);
  const box = nacl.secretbox(plain, nonce, key);
  const sealed = new Uint8Array(NONCE_BYTES + box.length);
  sealed.set(nonce);
  sealed.set(box, NONCE_BYTES);
  return base64Of(sealed);
}

// The plain text of a sealed form, or null when it is no sealed form or does not open under
// the key.
function openSealed(key, text) {
  if (typeof text !== "string") return null;
  let bytes;
  try {
    bytes = Uint8Array.from(atob(text), (c) => c.charCodeAt(0));
  } catch (_) {
    return null;
  }
  if (bytes.length < NONCE_BYTES + nacl.secretbox.overheadLength) return null;
  const plain = nacl.secretbox.open(bytes.subarray(NONCE_BYTES), bytes.subarray(0, NONCE_BYTES), key);
  if (!plain) return null;
  try {
    return new TextDecoder("utf-8", { fatal: true }).decode(plain);
  } catch (_) {
    return null;
  }
}
