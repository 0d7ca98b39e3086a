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

// The answer to a step's event: what the page takes the computer to hold follows what the
// computer confirmed, and no more.
function settle(step, result) {
  if (result.typed) {
    desktop = step.after;
    if (step.finishes && work[0] === step.finishes) work.shift();
  } else if (step.event.type === "TEXT") {
    desktop += chars(step.event.content).slice(0, result.done || 0).join("");
  }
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

// What the person had in the field when the queue stopped, in Live mode.
let heldField = null;

// The queue stopped at a refusal. Live: the field shows what the computer holds of the line,
// and takes no typing until the person acts; what they had is kept, with the lines not yet
// sent. Send: the lines not typed go back into the field, the refused one whole (the page knows
// how much of it the computer holds), before whatever was being written.
function holdUnsent() {
  if (mode === "live") {
    heldField = field.value;
    field.value = desktop;
    field.readOnly = true;
  } else {
    unsentIntoField();
  }
  showStopped(true);
}

// Send mode's lines not yet typed go back into the field, before whatever is being written.
function unsentIntoField() {
  const unsent = work.map((line) => line.text + (line.end === NEWLINE ? "\n" : "")).join("");
  work.length = 0;
  const draft = field.value;
  field.value = draft && unsent && !unsent.endsWith("\n") ? `${unsent}\n${draft}` : unsent + draft;
}

// "Try again": Live gives the field back as the person had it; Send sends the field.
function resumeUnsent() {
  showStopped(false);
  if (mode === "live") {
    field.value = heldField || "";
    heldField = null;
  } else {
    sendField();
  }
  field.focus();
}

// What was not sent is dropped, and the page takes a new line to start: after a refusal's
// Clear, a new pairing, or another tab typing.
function dropUnsent() {
  work.length = 0;
  desktop = "";
  heldField = null;
  field.value = "";
  showStopped(false);
}

function showStopped(stopped) {
  field.readOnly = stopped && mode === "live";
  $("mode-live").disabled = stopped;
  $("mode-send").disabled = stopped;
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
  dropUnsent();
  stoppedAt = null;
  heardSinceStart = false;
  setState("ready");
  $("device").textContent = `This phone: ${deviceName()}`;
  hideAlert();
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
  if (mode !== "live" || stoppedAt) return;
  if (event.inputType === "insertLineBreak" || event.inputType === "insertParagraph") {
    event.preventDefault();
    commitField(NEWLINE);
  }
});
field.addEventListener("keydown", (event) => {
  if (event.isComposing || (stoppedAt && mode === "live")) return;
  if (mode === "live" && event.key === "Backspace" && field.value === "") {
    event.preventDefault();
    commitField(BACKSPACE);
  } else if (mode === "send" && event.key === "Enter" && (event.ctrlKey || event.metaKey)) {
    event.preventDefault();
    if (stoppedAt) retry();
    else sendField();
  }
});

$("mode-live").addEventListener("click", () => setMode("live"));
$("mode-send").addEventListener("click", () => setMode("send"));
$("send").addEventListener("click", () => {
  if (stoppedAt) retry();
  else sendField();
  field.focus();
});
$("clear").addEventListener("click", () => {
  if (stoppedAt) clearStop();
  else if (mode === "live") commitField(null);
  else field.value = "";
  field.focus();
});
$("retry").addEventListener("click", retry);
