// The phone page: pairs with the computer that served it and types through it, live or on
// Send. Runs last: the other scripts have defined everything it starts.
"use strict";

window.addEventListener("online", kick);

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
