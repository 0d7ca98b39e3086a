// The phone page: pairs with the computer that served it and types through it, live or on
// Send. Runs last: the other scripts have defined everything it starts.
"use strict";

const hasSession = () => pairing.session && pairing.key && pairing.expiresAt > Date.now();

// A code's link opened: at load, or in this tab while it shows the page (only the fragment
// changes then, and the browser loads nothing), which is a new code all the same.
function openCode(code) {
  if (code.token) pair(code);
  else showUnpaired(`This link holds no code that Skribel made. ${SCAN_AGAIN}`);
}

// Another tab started typing for the pairing, or was chosen with "Type here": this one
// stands aside, keeping in Send mode what it had not sent.
function standAside() {
  if (!isPaired()) return;
  if (mode === "send") unsentIntoField();
  setState("elsewhere");
}

// "Type here": this tab types from now on, with the newest pairing the browser keeps. The
// other tab may have typed, so the line starts afresh; Send mode keeps what was written.
function takeOver() {
  pairing = loadPairing();
  if (!hasSession()) {
    showUnpaired(`This phone's pairing has ended. ${SCAN_AGAIN}`);
    return;
  }
  claimTyping();
  const draft = mode === "send" ? field.value : "";
  startTyping();
  field.value = draft;
}

window.addEventListener("online", kick);
window.addEventListener("storage", (event) => {
  if (event.key === TYPIST_KEY && !typesHere()) standAside();
});
window.addEventListener("hashchange", () => {
  const code = takeFragment();
  if (code) openCode(code);
});
$("take-over").addEventListener("click", takeOver);

showMode();
const code = takeFragment();
if (code) {
  openCode(code);
} else if (hasSession()) {
  claimTyping();
  startTyping();
} else if (pairing.session) {
  forgetSession(`This phone's pairing has expired after 24 hours. ${SCAN_AGAIN}`);
} else {
  showUnpaired("Scan the code in Skribel's window on your computer with this phone's camera, then open the link.");
}
