// Messages is the one way out to stderr for everything gcwindow says: each
// input's "Looking through" line and its problems, the lines about the run
// as a whole (a refused command line, an output that could not be written),
// and the usage text. Lines about the inputs come out in
// command-line order with each input's lines together, whatever the order in
// which the inputs are read: the lines of an input wait until every earlier
// input is done, then go out at once. Lines of the input whose turn it is go
// out as they are said, so a run on one thread reads as it goes.
//
// Every path or argument a line names goes through printable(), so that no
// name can drive the terminal or break the one-line-per-event rule. When a
// Progress is attached, lines go out through it, above its line.
//
// Safe to call from several threads. Memory: the waiting lines only. Out of
// memory, a line that can't wait goes out at once, out of its order, rather
// than be lost or end the run.
#ifndef GCWINDOW_CLI_MESSAGES_H_
#define GCWINDOW_CLI_MESSAGES_H_

#include <cstddef>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>

#include "io/Printable.h"

namespace gcwindow {

class Progress;

class Messages {
 public:
  // Writes to `err`, which must outlive this object.
  explicit Messages(std::FILE* err);
  // Lets out any lines still waiting, in order.
  ~Messages();
  Messages(const Messages&) = delete;
  Messages& operator=(const Messages&) = delete;

  // Says one line (printf-style; the text carries its own line feed) about
  // the input numbered `input` (0 for the first on the command line).
  void say(std::size_t input, const char* format, ...)
      __attribute__((format(printf, 3, 4)));

  // The input numbered `input` has nothing more to say: the lines of the
  // next one may go out.
  void done(std::size_t input);

  // Says a line about the run as a whole (or the usage text), at once.
  void sayNow(const char* format, ...) __attribute__((format(printf, 2, 3)));

  // The stream the lines go to.
  std::FILE* stream() const { return err_; }

  // From now on lines go out through `progress` (which must outlive this
  // object, or be detached with null), so that they land above its line.
  void attach(Progress* progress);

 private:
  struct Waiting {
    std::string text;
    bool done = false;
  };

  void write(const char* text, std::size_t size);
  // The waiting lines of `input`, made when it has none: from the spare node
  // when the heap has no room. Throws std::bad_alloc when neither can be had.
  Waiting& waitingFor(std::size_t input);

  std::FILE* err_;
  Progress* progress_ = nullptr;
  std::mutex mutex_;
  std::size_t turn_ = 0;  // the input whose lines go straight out
  std::map<std::size_t, Waiting> waiting_;
  // A node made at the start for an input whose lines must wait when the
  // heap is out of room, so that the order holds a while longer.
  std::map<std::size_t, Waiting>::node_type spare_;
};

}  // namespace gcwindow

#endif  // GCWINDOW_CLI_MESSAGES_H_
