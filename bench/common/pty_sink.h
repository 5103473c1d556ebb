#pragma once
// A pseudo-terminal of 80x25 in raw mode whose far side is drained by a thread that counts the
// bytes, so a renderer writes to a real terminal device and never blocks on a full buffer.
// Frames are told apart by a marker byte written after each one: 0xFF never occurs in UTF-8
// or in a control sequence, so it cannot be confused with what a renderer sent.

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace gq::bench {

class PtySink {
 public:
  // With keep_bytes the bytes of every frame are kept too, for a look at what was sent.
  explicit PtySink(bool keep_bytes = false);
  ~PtySink();
  PtySink(const PtySink&) = delete;
  PtySink& operator=(const PtySink&) = delete;

  // The terminal side a renderer writes to.
  int terminal_fd() const { return slave_fd_; }

  // Writes all of `bytes` to the terminal side (the way a renderer would).
  void write_all(const char* bytes, std::size_t size) const;

  // Ends the current frame: what was written since the last mark counts as one frame.
  void mark_frame();
  // Waits until every marked frame has been read; returns their sizes in bytes and starts over.
  std::vector<std::size_t> take_frames();
  // The bytes of the frames taken last (only with keep_bytes).
  const std::vector<std::string>& taken_bytes() const { return taken_bytes_; }
  // Every byte read so far, markers not counted.
  std::uint64_t total_bytes();

 private:
  void drain();

  int master_fd_ = -1;
  int slave_fd_ = -1;
  mutable std::mutex mutex_;
  std::condition_variable frames_read_;
  std::size_t frames_marked_ = 0;  // marks written
  int stop_fd_ = -1;               // an eventfd that wakes the drainer to end
  std::vector<std::size_t> frame_bytes_;
  std::size_t current_frame_bytes_ = 0;
  std::uint64_t total_bytes_ = 0;
  bool keep_bytes_ = false;
  std::string current_bytes_;
  std::vector<std::string> frame_contents_;
  std::vector<std::string> taken_bytes_;
  std::thread drainer_;
};

}  // namespace gq::bench
