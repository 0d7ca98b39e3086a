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
class EventLedger {
 public:
  // How many of a device's latest numbers are remembered with their answers. A phone sends
  // one event at a time and retries only its latest, so a few suffice; numbers below the
  // remembered ones are refused as used.
  static constexpr std::size_t kRemembered = 64;

  enum class Claim {
    fresh,      // never seen: the caller types it and settles the number with its answer
    answered,   // seen: the responder has been given (or will be given) the earlier answer
    conflicts,  // seen with another event, or too old to tell: refuse it, type nothing
  };

  // Claims `number` of `device` for the event `type` and `content`. For a number seen with
  // the same event, `responder` gets the earlier answer, at once or when it comes.
  Claim claim(const std::shared_ptr<const Device>& device, std::uint64_t number,
              std::string_view type, std::string_view content, const HttpResponder& responder);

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
  };

  // The book of `device`, new when the device is; books of records gone are dropped.
  Book& bookOf(const std::shared_ptr<const Device>& device);

  std::mutex mu;  // guards books
  std::map<const Device*, Book> books;
};

}  // namespace skribel
