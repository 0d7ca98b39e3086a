#include "input/key_slots.h"

#include <algorithm>

namespace skribel {

KeySlots::KeySlots(std::vector<Symbol> holds, std::vector<bool> usable)
    : holds_(std::move(holds)),
      usable_(usable.empty() ? std::vector<bool>(holds_.size(), true) : std::move(usable)),
      usedThisRound_(holds_.size(), false),
      lastUse_(holds_.size(), 0) {
  usable_.resize(holds_.size(), false);
}

std::optional<std::size_t> KeySlots::leastRecentlyUsed() const {
  std::optional<std::size_t> best;
  for (std::size_t i = 0; i < holds_.size(); ++i) {
    if (usedThisRound_[i] || !usable_[i]) continue;
    if (!best || lastUse_[i] < lastUse_[*best]) best = i;
  }
  return best;
}

std::optional<KeySlots::Loan> KeySlots::lend(Symbol symbol) {
  Loan loan{0, false, false};
  const auto held = std::find(holds_.begin(), holds_.end(), symbol);
  if (symbol != kFree && held != holds_.end()) {
    loan.slot = static_cast<std::size_t>(held - holds_.begin());
  } else {
    auto slot = leastRecentlyUsed();
    if (!slot) {
      newRound();
      slot = leastRecentlyUsed();
      if (!slot) return std::nullopt;
      loan.startsRound = true;
    }
    loan.slot = *slot;
    loan.remapped = true;
    holds_[loan.slot] = symbol;
  }
  usedThisRound_[loan.slot] = true;
  lastUse_[loan.slot] = ++tick_;
  return loan;
}

void KeySlots::newRound() { usedThisRound_.assign(holds_.size(), false); }

}  // namespace skribel
