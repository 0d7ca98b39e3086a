#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace skribel {

// Lends a fixed set of slots (keycodes, or levels of keycodes) to key symbols the keyboard
// lacks. A slot keeps its symbol until it is lent again, least recently used first, so that
// characters that come back stay where they are.
//
// Slots are lent in rounds. Within a round a slot holds one symbol, so that the keyboard
// mapping can be changed once before the round's keys are pressed; a slot used in a round is
// not given another symbol before the next one, which starts only after the receiving client
// has read the keys sent on it (a client translates a key with the mapping as it finds it).
class KeySlots {
 public:
  using Symbol = std::uint32_t;
  static constexpr Symbol kFree = 0;

  // `holds`: the symbol each slot holds now, kFree when none. `usable`: the slots that may be
  // given a symbol; all of them when empty.
  explicit KeySlots(std::vector<Symbol> holds, std::vector<bool> usable = {});

  struct Loan {
    std::size_t slot;
    bool startsRound;  // every usable slot was taken in the round: a new one begins here
    bool remapped;     // the slot is given the symbol now; otherwise it held it already
  };
  // The slot that types `symbol`; nullopt when no slot is usable at all.
  std::optional<Loan> lend(Symbol symbol);
  // Begins a new round without lending (a new call, after the client had its time).
  void newRound();

  const std::vector<Symbol>& holds() const { return holds_; }

 private:
  std::optional<std::size_t> leastRecentlyUsed() const;

  std::vector<Symbol> holds_;
  std::vector<bool> usable_;
  std::vector<bool> usedThisRound_;
  std::vector<std::uint64_t> lastUse_;
  std::uint64_t tick_ = 0;
};

}  // namespace skribel
