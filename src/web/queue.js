// The request queue: every request goes out one at a time, each asked again until an answer
// comes. Events come from the typing (nextStep) in the order the person made them, and each
// answer goes back to it (settle) before the next event is worked out.
"use strict";

const RETRY_FIRST_MS = 250;
const RETRY_LONGEST_MS = 5000;
// A request the network swallowed is asked again after this long: the answer to an event that
// was typed meanwhile comes from the computer's record of answers, not from typing it again.
const REQUEST_PATIENCE_MS = 15000;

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

// One numbered request per event, asked again until answered.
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
    // A text that stopped part way: how many of its characters the computer typed, and how
    // many more it may have typed; without these members, none.
    const count = (name) => (body500 && Number.isSafeInteger(body500[name]) ? body500[name] : 0);
    return {
      refused: reason || `answer ${answer.status}`,
      typed: count("typed"),
      unconfirmed: count("unconfirmed"),
    };
  }
}

let running = false;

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
        const doubt = result.unconfirmed
          ? ` It may have typed up to ${result.unconfirmed} more characters: check what it shows.`
          : "";
        showMessage(`Your computer did not type that: ${result.refused}${doubt}`);
      } else if (step.event.type === "TEXT") {
        showMessage("");
      }
      settle(step, result);
    }
  } finally {
    running = false;
    if (isPaired()) setState("ready");
  }
}

function kick() {
  if (isPaired()) run();
}
