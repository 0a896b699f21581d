/*
 * The opener decodes and scans a BGZF file while idle threads join the decoding. read sets up the
 * shared pointers, runs the decoder itself and waits for helpers to leave; takeUnit and runUnit
 * let a helper join and leave, counted under mutex_.
 */
#include "engine/BgzfShare.h"

namespace gcwindow {

bool BgzfShare::read(unsigned opener, InputRun& input) {
  SurveyWorker& worker = this->worker(opener);
  BgzfDecoder& decoder = *worker.bgzf;
  WindowScanner& scanner = worker.files->scanner();
  input_ = &input;
  decoder_ = &decoder;
  scanner_ = &scanner;
  bytesRead_.store(0);
  helpers_ = 0;
  decoder.start(input.fd(), input.size());
  scanner.startFile();
  lineEnds_.start();
  // Every pointer that runUnit and scanText read is set above, before the share is given to input.
  input.share(this);
  decoder.work(
      *worker.inflater, true,
      [this](const char* text, std::size_t size) { scanText(text, size); });
  {
    // The helpers may still be on their way out of the decoder.
    std::unique_lock<std::mutex> lock(mutex_);
    // scanText can still run on a helper until that helper leaves, so finishFile and finish wait
    // for helpers_ to reach 0.
    helpersGone_.wait(lock, [this] { return helpers_ == 0; });
  }
  scanner.finishFile();
  ++worker.result->filesRead;
  FileOutcome outcome = outcomeOf(decoder.fault(), decoder.faultDetail());
  outcome.crlfLineEnds = lineEnds_.crlf();
  input.finish(outcome);
  return true;
}

bool BgzfShare::unitWaiting(unsigned) const { return decoder_->wantsHelpers(); }

std::uint64_t BgzfShare::takeUnit(unsigned) {
  std::lock_guard<std::mutex> lock(mutex_);
  ++helpers_;
  return 0;
}

void BgzfShare::runUnit(unsigned w, std::uint64_t) {
  decoder_->work(
      *worker(w).inflater, false,
      [this](const char* text, std::size_t size) { scanText(text, size); });
  std::lock_guard<std::mutex> lock(mutex_);
  --helpers_;
  helpersGone_.notify_all();
}

// The text in order, from whichever thread holds the reader's turn.
void BgzfShare::scanText(const char* text, std::size_t size) {
  lineEnds_.feed(text, size);
  scanner_->scanBlock(text, size);
  const std::uint64_t consumed = decoder_->bytesConsumed();
  // exchange swaps in the decoder's running total and returns the last one reported, so only the
  // difference is passed on: a total of 5000 after 3000 reports 2000 bytes.
  input_->read(consumed - bytesRead_.exchange(consumed), size);
}

}  // namespace gcwindow
