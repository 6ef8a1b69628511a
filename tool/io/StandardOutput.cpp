#include "tool/io/StandardOutput.h"

#include <unistd.h>

#include <cerrno>
#include <iostream>
#include <streambuf>

namespace zavrine::tool {
namespace {

class TStandardOutput final : public std::streambuf {
 public:
  TStandardOutput() { setp(FBuffer, FBuffer + sizeof FBuffer); }

  int Flush() {
    Drain();
    return FError;
  }

 protected:
  int_type overflow(int_type c) override {
    Drain();
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    *pptr() = traits_type::to_char_type(c);
    pbump(1);
    return c;
  }
  int sync() override {
    Drain();
    return FError == 0 ? 0 : -1;
  }

 private:
  // Writes the buffer out, or drops it after a failure: what follows a lost piece is
  // worth nothing, and the first reason is the one kept.
  void Drain() {
    const char* from = pbase();
    while (FError == 0 && from < pptr()) {
      const ssize_t wrote = ::write(STDOUT_FILENO, from, static_cast<std::size_t>(pptr() - from));
      if (wrote >= 0) {
        from += wrote;
      } else if (errno != EINTR) {
        FError = errno;
      }
    }
    setp(FBuffer, FBuffer + sizeof FBuffer);
  }

  char FBuffer[1 << 16];
  int FError = 0;
};

// Never destroyed: the streams' own end flushes std::cout after every static is gone.
TStandardOutput& Output() {
  static TStandardOutput* const output = new TStandardOutput;
  return *output;
}

}  // namespace

void InstallStandardOutput() {
  std::cout.rdbuf(&Output());
  // A terminal shows each piece as it comes, between the lines written to stderr.
  if (::isatty(STDOUT_FILENO) == 1) std::cout.setf(std::ios::unitbuf);
}

int FlushStandardOutput() { return Output().Flush(); }

}  // namespace zavrine::tool
