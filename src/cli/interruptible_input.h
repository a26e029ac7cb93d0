// SPDX-License-Identifier: Apache-2.0
// Standard input for the answers to questions, as a stream that ends when a stop signal comes:
// a run stopped while it waits at a question must not hang until someone types a line. It reads
// byte by byte, never ahead of the answer asked for.
#pragma once

#include <istream>
#include <streambuf>

namespace kelvara::cli {

class InterruptibleInputBuffer final : public std::streambuf {
  protected:
    int_type underflow() override;

  private:
    char byte_ = 0;
};

class InterruptibleInput final : public std::istream {
  public:
    InterruptibleInput() : std::istream(&buffer_) {}

  private:
    InterruptibleInputBuffer buffer_;
};

}  // namespace kelvara::cli
