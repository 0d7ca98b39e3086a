// Typing: the field, Live and Send modes, and the events that bring the computer in step with
// them. `desktop` is what the computer holds of the current line as far as the page knows;
// `work` holds, in order, the lines ended with Return, Send, Clear or a key, each with the
// event that ends it. After each answer the next step is worked out afresh, so that every
// change made while a request was out is merged into the next one.
"use strict";

const MODE_KEY = "skribel.mode";
const NEWLINE = { type: "NEWLINE" };
const BACKSPACE = { type: "BACKSPACE" };

const field = $("field");
let mode = localStorage.getItem(MODE_KEY) === "send" ? "send" : "live";
let desktop = "";
const work = [];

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
  if (head) return head.text;
  return mode === "live" ? field.value : desktop;
}

// The next event to send, with what the computer's line holds once it is typed; null when the
// computer is in step.
function nextStep() {
  for (;;) {
    const change = edit(desktop, goal());
    if (change.remove > 0) {
      return { event: BACKSPACE, after: chars(desktop).slice(0, -1).join("") };
    }
    if (change.insert) {
      return { event: { type: "TEXT", content: change.insert }, after: desktop + change.insert };
    }
    const head = work[0];
    if (!head) return null;
    if (!head.end) {
      work.shift();
      desktop = "";
      continue;
    }
    return { event: head.end, after: "", finishes: head };
  }
}

// The answer to a step's event.
function settle(step, result) {
  // What could not be typed leaves the field, which shows what the computer holds: the start
  // of the text that it typed before it stopped.
  if (result.refused && step.event.type === "TEXT") {
    desktop += chars(step.event.content).slice(0, result.typed).join("");
    if (work[0]) {
      work.shift();
      desktop = "";
    } else if (mode === "live") {
      field.value = desktop;
    }
    return;
  }
  desktop = step.after;
  if (step.finishes && work[0] === step.finishes) work.shift();
}

// Ends the line: what the field holds in Live mode is typed, then `end` (Return, or a key
// that moves the computer's cursor, after which the page no longer knows the line), and a new
// line starts. `end` null ends the line without a key, as Clear does.
function commitField(end) {
  work.push({ text: mode === "live" ? field.value : "", end });
  field.value = "";
  kick();
}

function sendField() {
  const lines = field.value.split("\n");
  lines.forEach((line, i) => work.push({ text: line, end: i < lines.length - 1 ? NEWLINE : null }));
  field.value = "";
  kick();
}

// What was not sent is dropped: the pairing has ended.
function dropUnsent() {
  work.length = 0;
}

function setMode(next) {
  if (next === mode) return;
  if (next === "send") commitField(null);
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
    commitField(NEWLINE);
  }
});
field.addEventListener("keydown", (event) => {
  if (event.isComposing) return;
  if (mode === "live" && event.key === "Backspace" && field.value === "") {
    event.preventDefault();
    commitField(BACKSPACE);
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
  if (mode === "live") commitField(null);
  else field.value = "";
  field.focus();
});
