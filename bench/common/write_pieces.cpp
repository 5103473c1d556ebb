/*
 * Opens one raw pseudo-terminal and, for each string in turn, has a fresh thread read the master
 * while the string is written to the slave, counting the reads until all its bytes are in.
 */
#include "write_pieces.h"

#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <stdexcept>
#include <thread>

namespace gq::bench {

std::vector<int> reads_per_write(const std::vector<std::string>& writes) {
  int master = -1;
  int slave = -1;
  termios raw{};
  cfmakeraw(&raw);
  winsize size{};
  size.ws_col = 80;
  size.ws_row = 25;
  if (openpty(&master, &slave, nullptr, &raw, &size) != 0) throw std::runtime_error("openpty");
  std::vector<int> reads;
  std::vector<char> buffer(1 << 16);
  for (const std::string& bytes : writes) {
    // An empty string sends nothing to read, so it counts 0 without a thread.
    if (bytes.empty()) {
      reads.push_back(0);
      continue;
    }
    std::atomic<bool> waiting{false};
    int count = 0;
    std::thread reader([&] {
      std::size_t got = 0;
      waiting = true;
      while (got < bytes.size()) {
        const ssize_t n = ::read(master, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
        // 5000 bytes that come in as 4096 and 904 count as 2.
        ++count;
      }
    });
    while (!waiting) std::this_thread::yield();
    usleep(100);  // the reader is in read() by now, as a terminal waiting for output is
    std::size_t at = 0;
    while (at < bytes.size()) {
      const ssize_t n = ::write(slave, bytes.data() + at, bytes.size() - at);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      at += static_cast<std::size_t>(n);
    }
    // The reader owns count and buffer until this join; only then may count be read and the next
    // reader reuse the buffer.
    reader.join();
    reads.push_back(count);
  }
  ::close(slave);
  ::close(master);
  return reads;
}

}  // namespace gq::bench
