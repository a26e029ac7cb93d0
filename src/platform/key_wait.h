// SPDX-License-Identifier: Apache-2.0
// The console key wait after a failed programming step. It waits for one key only where an
// interactive console is attached; anywhere else (a pipe, a file, a window program, CI) it
// returns at once, so that nothing ever hangs on a key nobody can press.
#pragma once

namespace kelvara {

class KeyWait {
  public:
    virtual ~KeyWait() = default;
    virtual void waitForKey() = 0;
};

// Reads one key from the terminal on standard input without waiting for a line, and echoes it.
// Returns at once when standard input is not a terminal, and ends on a stop signal
// (requestStopOnSignals) as on a key.
class ConsoleKeyWait final : public KeyWait {
  public:
    void waitForKey() override;
};

// Never waits; counts the calls so tests can see that a wait was asked for.
class CountingKeyWait final : public KeyWait {
  public:
    void waitForKey() override { ++calls_; }
    [[nodiscard]] int calls() const { return calls_; }

  private:
    int calls_ = 0;
};

}  // namespace kelvara
