// The decoder's streams over memory on Windows, whose C runtime cannot open a buffer as a
// stream: the body goes through a pipe from one thread, the output through another into
// memory (or a count), so the decoder reads and writes ordinary streams.
#include <fcntl.h>
#include <io.h>

#include <cstdio>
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

}  // namespace

DecodedBody DecodeBody(std::span<const uint8_t> body, bool keepOutput) {
  DecodedBody result;
  if (body.empty()) return result;  // no size field
  Pipe in, out;
  // Ends early, when the decoder stops reading and its end of the pipe is closed.
  std::thread feeder([&] {
    size_t done = 0;
    while (done < body.size()) {
      unsigned chunk = (unsigned)std::min<size_t>(body.size() - done, kPipeBuffer);
      int n = _write(in.write, body.data() + done, chunk);
      if (n <= 0) break;
      done += (size_t)n;
    }
    _close(in.write);
  });
  std::thread collector([&] {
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
  feeder.join();
  collector.join();
  if (input == nullptr || output == nullptr) throw std::runtime_error("out of memory");
  return result;
}

}  // namespace vexa
