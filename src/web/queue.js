// The request queue: every request goes out one at a time, each asked again until an answer
// comes that the page can believe. Events come from the typing (nextStep) in the order the
// person made them, and each answer goes back to it (settle) before the next event is worked
// out. A refusal stops the queue until the person acts: nothing after a refused event is sent.
"use strict";

const RETRY_FIRST_MS = 250;
const RETRY_LONGEST_MS = 5000;
// A request the network swallowed is asked again after this long: the answer to an event that
// was typed meanwhile comes from the computer's record of answers, not from typing it again.
const REQUEST_PATIENCE_MS = 15000;
// Answers that do not open, in a row, before the page says that answers are not getting
// through: one may be a glitch, more means something on the way changes or forges them.
const UNBELIEVED_BEFORE_TELLING = 3;
// How many of its latest numbers the computer remembers with their answers.
const REMEMBERED_NUMBERS = 64;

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

const ANSWERS = ["typed", "failed", "out of turn"];

// The computer's answer to event `number` in a response body: a sealed answer that opens under
// the key and names that number. Null for anything else: a plain or forged answer, one changed
// on the way, the answer to another event, an event sent back.
function openAnswer(key, body, number) {
  const outside = jsonOf(body);
  if (!outside || typeof outside.sealed !== "string") return null;
  const answer = jsonOf(openSealed(key, outside.sealed));
  if (!answer || typeof answer !== "object" || Array.isArray(answer)) return null;
  if (!ANSWERS.includes(answer.answer) || answer.event_number !== number) return null;
  return answer;
}

const UNANSWERED =
  "Your computer's answers are not getting through: something between this phone and the computer is blocking or changing them. Nothing more is sent until they get through.";
let unansweredShown = false;

// Sends `body`, the sealed event `number`, until an answer comes that opens and names it. An
// answer that does not counts as lost: the same bytes go again, which the computer answers
// from its record if it typed the event.
async function askUntilBelieved(session, body, number) {
  let wait = RETRY_FIRST_MS;
  let unbelieved = 0;
  for (;;) {
    let answer = null;
    try {
      answer = await post("/text", body, { Authorization: `Bearer ${session.session}` });
    } catch (_) {
      // No answer: the network is down or the answer was lost on the way.
    }
    // Paired anew, here or in another tab: this session's events are of no use any more.
    const stored = loadPairing().session;
    if (pairing.session !== session.session || (stored && stored !== session.session)) {
      return { abandoned: true };
    }
    if (answer) {
      if (answer.status === 401 && answer.text === "Invalid or expired session token\n") {
        return { lost: true };
      }
      const opened = openAnswer(bytesFromBase64Url(session.key), answer.text, number);
      if (opened) {
        if (unansweredShown) hideAlert();
        unansweredShown = false;
        if (state === "offline" || state === "unanswered") setState("sending");
        return opened;
      }
      // 502-504 come from something between phone and computer, and the computer answers 503
      // too while too many events wait: no sign of meddling.
      if (answer.status < 502 || answer.status > 504) unbelieved += 1;
    }
    if (!typesHere()) {
      // Standing aside for another tab: this event is still asked after, quietly.
    } else if (unbelieved >= UNBELIEVED_BEFORE_TELLING) {
      setState("unanswered");
      showAlert(UNANSWERED);
      unansweredShown = true;
    } else {
      setState("offline");
    }
    await sleep(wait);
    wait = Math.min(wait * 2, RETRY_LONGEST_MS);
  }
}

// Whether the page has heard from the computer since it started typing (loaded, paired, took
// over from another tab or cleared after a refusal): until then it assumes nothing of what the
// computer's line holds.
let heardSinceStart = false;

// One numbered event, until the computer has answered for it: { typed }, { refused, done,
// unconfirmed }, { outOfTurn }, or { lost } when the pairing is gone, { abandoned } when this
// tab paired anew meanwhile.
async function sendEvent(event) {
  const session = { session: pairing.session, key: pairing.key };
  let number = eventNumber();
  for (;;) {
    // Sealed once: a retry sends the same bytes, which the computer answers without typing.
    const sealed = seal(bytesFromBase64Url(session.key), { event_number: number, ...event });
    const answer = await askUntilBelieved(session, JSON.stringify({ sealed }), number);
    if (!answer.answer) return answer;
    if (answer.answer !== "out of turn") {
      keepEventNumber(number + 1);
      heardSinceStart = true;
    }
    if (answer.answer === "typed") return { typed: true };
    if (answer.answer === "failed") {
      // A text that stopped part way: how many of its characters the computer typed, and how
      // many more it may have typed; without these members, none.
      const count = (name) => (Number.isSafeInteger(answer[name]) && answer[name] > 0 ? answer[name] : 0);
      return {
        refused: typeof answer.detail === "string" && answer.detail ? answer.detail : "typing failed",
        done: count("typed"),
        unconfirmed: count("unconfirmed"),
      };
    }
    // Out of turn: nothing of it was typed. A number the computer took meanwhile and still
    // remembers was taken by another event (this one would have been answered as typed), so
    // its copy under that number can never be typed: it is sent in the computer's turn, unless
    // something else typed after this page last heard an answer, since what it would change
    // (a Backspace, say) may no longer be what the person sees. An older number tells nothing.
    const next = answer.next_event_number;
    if (!Number.isSafeInteger(next) || next <= number || next - number > REMEMBERED_NUMBERS) {
      return { outOfTurn: true };
    }
    keepEventNumber(next);
    if (heardSinceStart) return { outOfTurn: true };
    number = next;
  }
}

// The refusal the queue stopped at, until the person acts: Try again, or Clear.
let stoppedAt = null;
let running = false;

const typesNow = () => isPaired() && !stoppedAt && typesHere();

async function run() {
  if (running) return;
  running = true;
  try {
    for (let step = typesNow() && nextStep(); step; step = typesNow() && nextStep()) {
      setState("sending");
      const result = await sendEvent(step.event);
      if (result.abandoned) continue;
      if (result.lost) {
        forgetSession(`This phone is no longer paired: the pairing expired or was forgotten on the computer. ${SCAN_AGAIN}`);
        return;
      }
      settle(step, result);
      if (!result.typed) stop(step, result);
    }
  } finally {
    running = false;
    if (isPaired()) setState(stoppedAt ? "stopped" : "ready");
  }
  // A new pairing or a take-over while the last request was out: its work starts now.
  if (typesNow() && nextStep()) run();
}

function stop(step, result) {
  stoppedAt = { step, result };
  holdUnsent();
  let text;
  if (result.outOfTurn) {
    text = "Your computer did not type that: something else typed with this pairing meanwhile (another tab, or this page before it was reloaded).";
  } else {
    text = `Your computer did not type that: ${result.refused}.`;
  }
  text += mode === "live" ? " The field shows what it holds of this line." : " What it did not type is back in the field.";
  if (result.unconfirmed) {
    text += ` It may have typed up to ${result.unconfirmed} more characters: check what it shows.`;
  }
  text += " Nothing more is sent until you press Try again or Clear.";
  showAlert(text, { retry: true });
  if (isPaired()) setState("stopped");
}

// "Try again": the refused event goes again, with what followed it.
function retry() {
  if (!stoppedAt) return;
  stoppedAt = null;
  hideAlert();
  setState("ready");
  resumeUnsent();
  kick();
}

// "Clear" after a refusal: what was not sent is dropped and a new line starts.
function clearStop() {
  stoppedAt = null;
  hideAlert();
  dropUnsent();
  heardSinceStart = false;
  setState("ready");
  kick();
}

function kick() {
  if (typesNow()) run();
}
