#pragma once

#include <memory>
#include <string>
#include <thread>

namespace skribel::testing {

// GNOME's "Remote desktop" consent dialog (xdg-desktop-portal-gnome) as a person using a
// screen reader meets it: through its accessibility tree on the session's AT-SPI bus. Each call
// answers empty when it did what it says, else why not; none waits longer than 30 seconds.
class ConsentDialog {
 public:
  enum class Answer { Allow, Refuse };

  explicit ConsentDialog(std::string busAddress);
  ConsentDialog(const ConsentDialog&) = delete;
  ConsentDialog& operator=(const ConsentDialog&) = delete;
  ~ConsentDialog();

  // Waits for a dialog to show.
  std::string awaitShown();
  // Answers the dialog that showed: turn on "Allow remote interaction", then press "Share"; or
  // press "Cancel".
  std::string answer(Answer answer);
  // Waits until no dialog shows any more.
  std::string awaitGone();

 private:
  struct Tree;
  std::unique_ptr<Tree> tree_;
};

// Answers the next dialog on a thread of its own, for a caller held up by the question.
class ConsentAnswerer {
 public:
  using Answer = ConsentDialog::Answer;

  ConsentAnswerer(std::string busAddress, Answer answer);
  ConsentAnswerer(const ConsentAnswerer&) = delete;
  ConsentAnswerer& operator=(const ConsentAnswerer&) = delete;
  ~ConsentAnswerer();

  // Waits for the answer to be given; empty when it was, else why not.
  std::string finish();

 private:
  std::string failure_;  // written by the thread, read after joining
  std::thread thread_;
};

}  // namespace skribel::testing
