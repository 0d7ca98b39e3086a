#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "auth/device.h"
#include "net/http_message.h"

namespace skribel {

// The answers given to each device's numbered events, so that a phone that lost an answer can
// ask again and be answered without the event being typed twice. A device's numbers are its
// own and start afresh with each pairing: the ledger follows the device record, not its ID.
//
// A phone page's numbers (a device with a key) must come in turn: 1 first after pairing, then
// each the one after the last taken, so that an event held back on the network and let go
// later, or one dropped, cannot be typed out of place. The app's phones number as they like.
class EventLedger {
 public:
  // How many of a device's latest numbers are remembered with their answers. A phone sends
  // one event at a time and retries only its latest, so a few suffice.
  static constexpr std::size_t kRemembered = 64;

  enum class Claim {
    fresh,     // the caller types it and settles the number with its answer
    answered,  // a repeat: the responder has been given (or will be given) the earlier answer
    refused,   // seen with another event, too old to tell, or out of turn: type nothing
  };
  struct Outcome {
    Claim claim;
    // For a phone page's number refused, the one the ledger takes next; otherwise 0.
    std::uint64_t next = 0;
  };

  // Claims `number` of `device` for the event `fingerprint` (every field of the event, so that
  // two requests are the same event only when they would type the same). For a number seen
  // with the same event, `responder` gets the earlier answer, at once or when it comes. A
  // refused number is not remembered: the same event may claim it later, in its turn.
  Outcome claim(const std::shared_ptr<const Device>& device, std::uint64_t number,
                std::string_view fingerprint, const HttpResponder& responder);

  // The answer to a fresh number: given to every responder that asked for it meanwhile and
  // kept for those that ask later.
  void settle(const std::shared_ptr<const Device>& device, std::uint64_t number,
              const HttpResponse& answer);

 private:
  struct Entry {
    std::size_t fingerprint = 0;
    std::optional<HttpResponse> answer;  // none while the event is being typed
    std::vector<HttpResponder> waiting;
  };
  struct Book {
    std::weak_ptr<const Device> device;
    std::map<std::uint64_t, Entry> entries;
    std::optional<std::uint64_t> forgottenUpTo;  // the highest number no longer remembered
    std::uint64_t next = 1;                      // a phone page's next number in turn
  };

  // The book of `device`, new when the device is; books of records gone are dropped.
  Book& bookOf(const std::shared_ptr<const Device>& device);

  std::mutex mu;  // guards books
  std::map<const Device*, Book> books;
};

}  // namespace skribel
