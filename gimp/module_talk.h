// What passes between the bridge and a module's own windows: the module's
// message boxes captured as text (so GIMP's error message can carry the
// module's words), and answers to its key prompt given in advance through
// an automation script held only in memory.
#pragma once

#include <string>

namespace bridge {

// Collects the module's message boxes from now until the object goes away,
// through an in-memory automation log (left alone when the user has
// pointed $VALLO_AUTOMATION_LOG somewhere).
class MessageCapture {
 public:
  MessageCapture();
  ~MessageCapture();
  MessageCapture(const MessageCapture&) = delete;
  MessageCapture& operator=(const MessageCapture&) = delete;
  // The texts of the message boxes shown so far, one per line.
  std::string messages() const;

 private:
  int fd_ = -1;
};

// Answers the SXF key prompt (dialog 110): with `key` when it is not empty,
// otherwise by cancelling it, which opens a protected file at its free
// quality. Nothing is written to disk. 0, or -1 with `error`.
int AnswerKeyPrompt(const std::string& key, std::string& error);

}  // namespace bridge
