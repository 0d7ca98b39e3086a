#include <cstdint>
#include <mutex>

#include "app/companion_app.h"
#include "auth/auth_manager.h"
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

}  // namespace

// Checks come in the order method, header, session, body: a request with a bad session is
// refused before its body is read, and one with a wrong method does not touch the session.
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
  const JsonField fields[] = {{"type", &message.Type}, {"content", &message.Content}};
  if (!readJsonRecord(request.body, fields)) return responder.answer(invalidJson());

  logf("Received %s from %s (%s): %s", loggableText(message.Type), loggableText(device->Name),
       loggableText(device->Type), withheldContent(message.Content));
  // The answer waits for the typing, so the phone hears of the keystrokes after they went.
  typing.submit(typingEvent(std::move(message)), [this, responder](Result<void> injected) {
    responder.answer(answerTyped(injected));
  });
}

HttpResponse CompanionApp::answerTyped(const Result<void>& injected) {
  if (!injected) {
    logf("Failed to inject input: %s", injected.error().loggable());
    JsonMap failure{{"detail", injected.error().message()},
                    {"error", "Input injection failed"},
                    {"status", "error"}};
    // Part of the event was typed, or may have been: the phone learns how much, to keep in step
    // with what the computer holds. Without these members nothing of it was typed.
    if (const auto& part = injected.error().progress();
        part && (part->done > 0 || part->unsure > 0)) {
      failure["typed"] = static_cast<std::int64_t>(part->done);
      failure["unconfirmed"] = static_cast<std::int64_t>(part->unsure);
    }
    return jsonResponse(500, toJson(failure), "Failed to encode error response: %v");
  }

  {
    std::unique_lock lock(mu);
    connected = true;
  }
  const JsonMap success{{"message", "Text injected successfully"}, {"status", "success"}};
  return jsonResponse(200, toJson(success), "Failed to encode success response: %v");
}

}  // namespace skribel
