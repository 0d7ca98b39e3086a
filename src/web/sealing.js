// Sealing: what the page sends is encrypted and authenticated under the key that came in the
// code, with TweetNaCl's secretbox (XSalsa20-Poly1305) and a fresh random nonce each time. The
// key never leaves the phone; whoever reads the network sees neither the text nor a way to type.
"use strict";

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
