#include "app/event_ledger.h"

#include <functional>
#include <string>

namespace skribel {

namespace {

std::size_t fingerprintOf(std::string_view type, std::string_view content) {
  std::string event;
  event.reserve(type.size() + 1 + content.size());
  event.append(type).append(1, '\0').append(content);
  return std::hash<std::string>{}(event);
}

}  // namespace

EventLedger::Book& EventLedger::bookOf(const std::shared_ptr<const Device>& device) {
  const auto found = books.find(device.get());
  // A record's address may be taken again by a later record once the first has gone.
  if (found != books.end() && found->second.device.lock() == device) return found->second;
  std::erase_if(books, [](const auto& entry) { return entry.second.device.expired(); });
  Book& book = books[device.get()];
  book = Book{device, {}, std::nullopt};
  return book;
}

EventLedger::Claim EventLedger::claim(const std::shared_ptr<const Device>& device,
                                      std::uint64_t number, std::string_view type,
                                      std::string_view content, const HttpResponder& responder) {
  const std::size_t fingerprint = fingerprintOf(type, content);
  std::optional<HttpResponse> earlier;
  {
    std::lock_guard lock(mu);
    Book& book = bookOf(device);
    if (book.forgottenUpTo && number <= *book.forgottenUpTo) return Claim::conflicts;
    const auto [entry, inserted] = book.entries.try_emplace(number, Entry{fingerprint, {}, {}});
    if (inserted) {
      while (book.entries.size() > kRemembered) {
        book.forgottenUpTo = book.entries.begin()->first;
        book.entries.erase(book.entries.begin());
      }
      return Claim::fresh;
    }
    if (entry->second.fingerprint != fingerprint) return Claim::conflicts;
    if (!entry->second.answer) {
      entry->second.waiting.push_back(responder);
      return Claim::answered;
    }
    earlier = entry->second.answer;
  }
  responder.answer(std::move(*earlier));
  return Claim::answered;
}

void EventLedger::settle(const std::shared_ptr<const Device>& device, std::uint64_t number,
                         const HttpResponse& answer) {
  std::vector<HttpResponder> waiting;
  {
    std::lock_guard lock(mu);
    Book& book = bookOf(device);
    const auto entry = book.entries.find(number);
    // Forgotten meanwhile, when the phone sent many later numbers while this one was typed.
    if (entry == book.entries.end()) return;
    entry->second.answer = answer;
    waiting.swap(entry->second.waiting);
  }
  for (const HttpResponder& responder : waiting) responder.answer(answer);
}

}  // namespace skribel
