#include "app/event_ledger.h"

#include <functional>
#include <string>

namespace skribel {

EventLedger::Book& EventLedger::bookOf(const std::shared_ptr<const Device>& device) {
  const auto found = books.find(device.get());
  // A record's address may be taken again by a later record once the first has gone.
  if (found != books.end() && found->second.device.lock() == device) return found->second;
  std::erase_if(books, [](const auto& entry) { return entry.second.device.expired(); });
  Book& book = books[device.get()];
  book = Book{device, {}, std::nullopt, 1};
  return book;
}

EventLedger::Outcome EventLedger::claim(const std::shared_ptr<const Device>& device,
                                        std::uint64_t number, std::string_view fingerprint,
                                        const HttpResponder& responder) {
  const std::size_t hash = std::hash<std::string_view>{}(fingerprint);
  const bool inTurn = device->Key.has_value();
  std::optional<HttpResponse> earlier;
  {
    std::lock_guard lock(mu);
    Book& book = bookOf(device);
    const auto seen = book.entries.find(number);
    if (seen == book.entries.end()) {
      const bool allowed =
          inTurn ? number == book.next : !book.forgottenUpTo || number > *book.forgottenUpTo;
      if (!allowed) return {Claim::refused, inTurn ? book.next : 0};
      book.entries.emplace(number, Entry{hash, {}, {}});
      if (inTurn) ++book.next;
      while (book.entries.size() > kRemembered) {
        book.forgottenUpTo = book.entries.begin()->first;
        book.entries.erase(book.entries.begin());
      }
      return {Claim::fresh};
    }
    if (seen->second.fingerprint != hash) return {Claim::refused, inTurn ? book.next : 0};
    if (!seen->second.answer) {
      seen->second.waiting.push_back(responder);
      return {Claim::answered};
    }
    earlier = seen->second.answer;
  }
  responder.answer(std::move(*earlier));
  return {Claim::answered};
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
