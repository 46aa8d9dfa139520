// The decoder's streams over memory on Windows, whose C runtime cannot open a buffer as a
// stream: the body goes through a pipe from one thread, the output through another into
// memory (or a count), so the decoder reads and writes ordinary streams. The two threads
// are made once: a thread costs far more to start than a pipe (about 4 ms under wine64).
#include <fcntl.h>
#include <io.h>

#include <condition_variable>
#include <cstdio>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "engine/lzhuf_decoder.h"
#include "pack/memory_streams.h"

namespace vexa {
namespace {

constexpr unsigned kPipeBuffer = 1 << 16;

struct Pipe {
  int read = -1, write = -1;
  Pipe() {
    int fds[2];
    if (_pipe(fds, kPipeBuffer, _O_BINARY) != 0) throw std::runtime_error("out of pipes");
    read = fds[0];
    write = fds[1];
  }
};

// A thread that runs one job at a time for as long as the program lives.
class Worker {
 public:
  Worker() {
    std::thread([this] { Loop(); }).detach();
  }
  void Start(std::function<void()> job) {
    std::lock_guard<std::mutex> lock(mutex_);
    job_ = std::move(job);
    done_ = false;
    changed_.notify_all();
  }
  void Wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return done_; });
  }

 private:
  [[noreturn]] void Loop() {
    for (;;) {
      std::function<void()> job;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this] { return static_cast<bool>(job_); });
        job = std::move(job_);
        job_ = nullptr;
      }
      job();
      std::lock_guard<std::mutex> lock(mutex_);
      done_ = true;
      changed_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::function<void()> job_;
  bool done_ = true;
};

// Never destroyed: their threads wait on them until the program ends.
Worker& Feeder() {
  static Worker* worker = new Worker;
  return *worker;
}
Worker& Collector() {
  static Worker* worker = new Worker;
  return *worker;
}

}  // namespace

DecodedBody DecodeBody(std::span<const uint8_t> body, bool keepOutput) {
  DecodedBody result;
  if (body.empty()) return result;  // no size field
  Pipe in, out;
  // Ends early, when the decoder stops reading and its end of the pipe is closed.
  Feeder().Start([&] {
    size_t done = 0;
    while (done < body.size()) {
      unsigned chunk = (unsigned)std::min<size_t>(body.size() - done, kPipeBuffer);
      int n = _write(in.write, body.data() + done, chunk);
      if (n <= 0) break;
      done += (size_t)n;
    }
    _close(in.write);
  });
  Collector().Start([&] {
    uint8_t chunk[kPipeBuffer];
    int n;
    while ((n = _read(out.read, chunk, sizeof chunk)) > 0) {
      result.size += (uint64_t)n;
      if (keepOutput) result.output.insert(result.output.end(), chunk, chunk + n);
    }
    _close(out.read);
  });
  FILE* input = _fdopen(in.read, "rb");
  FILE* output = _fdopen(out.write, "wb");
  if (input != nullptr && output != nullptr) {
    setvbuf(input, nullptr, _IOFBF, kPipeBuffer);
    setvbuf(output, nullptr, _IOFBF, kPipeBuffer);
    result.ok = LzhufDecode(input, output, nullptr) == 1;
  }
  if (input != nullptr)
    fclose(input);
  else
    _close(in.read);
  if (output != nullptr)
    fclose(output);
  else
    _close(out.write);
  Feeder().Wait();
  Collector().Wait();
  if (input == nullptr || output == nullptr) throw std::runtime_error("out of memory");
  return result;
}

}  // namespace vexa
