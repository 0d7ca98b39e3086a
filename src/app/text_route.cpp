#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string>

#include "app/companion_app.h"
#include "auth/auth_manager.h"
#include "auth/device_key.h"
#include "core/json_reader.h"
#include "core/json_writer.h"
#include "core/log_text.h"
#include "core/logger.h"
#include "net/responses.h"

namespace skribel {

namespace {

// One input event as a phone posts it.
struct Message {
  std::string Type;     // JSON "type": "NEWLINE", "BACKSPACE" or anything else for text
  std::string Content;  // JSON "content": the text; only text events use it
  // JSON "event_number": the phone's count of its events, so that an event it sends again
  // after a lost answer is answered without being typed again; phones may send none.
  std::optional<std::uint64_t> EventNumber;
};

// The session token in an Authorization value: what follows "Bearer " when something does,
// else the whole value, so that a bare token works too. Neither spaces nor letter case are
// forgiven: "bearer <token>" and "Bearer  <token>" name no session.
std::string_view sessionToken(std::string_view authorization) {
  constexpr std::string_view kScheme = "Bearer ";
  if (authorization.size() > kScheme.size() && authorization.starts_with(kScheme)) {
    authorization.remove_prefix(kScheme.size());
  }
  return authorization;
}

TypingEvent typingEvent(Message message) {
  if (message.Type == "NEWLINE") return {TypingEvent::Kind::newline, {}};
  if (message.Type == "BACKSPACE") return {TypingEvent::Kind::backspace, {}};
  return {TypingEvent::Kind::text, std::move(message.Content)};
}

// The form a phone page's answers take: the answer's members, with `answer` (a member no
// event has, so that an event sent back is never taken for an answer) and the event's number,
// sealed under the device key. Outside the seal the status alone tells anything.
HttpResponse sealedForm(const DeviceKey& key, std::uint64_t number, EventAnswer answer) {
  answer.members["answer"] = std::string(answer.word);
  answer.members["event_number"] = static_cast<std::int64_t>(number);
  const JsonMap outside{{"sealed", sealPadded(key, toJson(answer.members))}};
  return jsonResponse(answer.status, toJson(outside), answer.writeFailure);
}

HttpResponse plainForm(const EventAnswer& answer) {
  return jsonResponse(answer.status, toJson(answer.members), answer.writeFailure);
}

}  // namespace

// Checks come in the order method, header, session, body, room to wait: a request with a bad
// session is refused before its body is read, and one with a wrong method does not touch the
// session.
void CompanionApp::handleTextInput(const HttpRequest& request, HttpResponder responder) {
  if (request.method != "POST") return responder.answer(methodNotAllowed());

  const std::string_view authorization = request.header("Authorization");
  if (authorization.empty()) {
    return responder.answer(plainTextError("Missing authorization header", 401));
  }
  const std::shared_ptr<const Device> device =
      authManager->ValidateSessionToken(sessionToken(authorization));
  if (!device) return responder.answer(plainTextError("Invalid or expired session token", 401));

  Message message;
  std::string sealed;  // JSON "sealed": a phone page's event, sealed under its device key
  // The event's own fields first, "sealed" last: an event is the fields before it.
  const JsonField fields[] = {{"type", &message.Type},
                              {"content", &message.Content},
                              {"event_number", nullptr, &message.EventNumber},
                              {"sealed", &sealed}};
  const auto eventFields = std::span(fields).first(std::size(fields) - 1);
  if (!readJsonRecord(request.body, fields)) return responder.answer(invalidJson());

  // A phone page types only through sealed events: its session token alone, which anyone on
  // the network can read, types nothing.
  if (device->Key) {
    if (sealed.empty()) return responder.answer(plainTextError("Sealed event required", 401));
    const Result<std::string> opened = openSealed(*device->Key, sealed);
    if (!opened) return responder.answer(plainTextError("Sealed event does not open", 400));
    message = Message{};
    if (!readJsonRecord(*opened, eventFields)) return responder.answer(invalidJson());
    // The number is what makes a replayed event harmless.
    if (!message.EventNumber) {
      return responder.answer(plainTextError("Sealed event without event number", 400));
    }
  }

  // Before the number is claimed: a claimed number must end in an answer the phone may keep,
  // and this refusal is one to ask again after.
  if (std::optional<std::string> refusal = waitingTexts.enter(device->ID)) {
    return responder.answer(plainTextError(*refusal, 503));
  }

  if (message.EventNumber) {
    const EventLedger::Outcome claimed =
        events.claim(device, *message.EventNumber, recordText(eventFields), responder);
    switch (claimed.claim) {
      case EventLedger::Claim::fresh:
        break;
      case EventLedger::Claim::answered:
        return waitingTexts.leave(device->ID);
      case EventLedger::Claim::refused:
        waitingTexts.leave(device->ID);
        if (!device->Key) return responder.answer(plainTextError("Event number already used", 409));
        return responder.answer(
            sealedForm(*device->Key, *message.EventNumber,
                       {409, "out of turn",
                        JsonMap{{"error", "Event number out of turn"},
                                {"next_event_number", static_cast<std::int64_t>(claimed.next)},
                                {"status", "error"}},
                        "Failed to encode error response: %v"}));
    }
  }

  logf("Received %s from %s (%s): %s", loggableText(message.Type), loggableText(device->Name),
       loggableText(device->Type), withheldContent(message.Content));
  const std::optional<std::uint64_t> number = message.EventNumber;
  // The answer waits for the typing, so the phone hears of the keystrokes after they went.
  typing.submit(typingEvent(std::move(message)), [this, responder, device,
                                                  number](Result<void> injected) {
    waitingTexts.leave(device->ID);
    const EventAnswer typed = answerTyped(injected);
    HttpResponse answer = device->Key ? sealedForm(*device->Key, *number, typed) : plainForm(typed);
    if (number) events.settle(device, *number, answer);
    responder.answer(std::move(answer));
  });
}

EventAnswer CompanionApp::answerTyped(const Result<void>& injected) {
  if (!injected) {
    logf("Failed to inject input: %s", injected.error().loggable());
    EventAnswer failure{500,
                        "failed",
                        {{"detail", injected.error().message()},
                         {"error", "Input injection failed"},
                         {"status", "error"}},
                        "Failed to encode error response: %v"};
    // Part of the event was typed, or may have been: the phone learns how much, to keep in step
    // with what the computer holds. Without these members nothing of it was typed.
    if (const auto& part = injected.error().progress();
        part && (part->done > 0 || part->unsure > 0)) {
      failure.members["typed"] = static_cast<std::int64_t>(part->done);
      failure.members["unconfirmed"] = static_cast<std::int64_t>(part->unsure);
    }
    return failure;
  }

  {
    std::unique_lock lock(mu);
    connected = true;
  }
  return {200,
          "typed",
          {{"message", "Text injected successfully"}, {"status", "success"}},
          "Failed to encode success response: %v"};
}

}  // namespace skribel
