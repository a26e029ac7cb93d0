// SPDX-License-Identifier: Apache-2.0
// Millisecond sleeps, behind a port so that tests and the simulated meter's virtual time never
// wait for real.
#pragma once

#include <cstdint>
#include <vector>

namespace kelvara {

class Sleeper {
  public:
    virtual ~Sleeper() = default;
    virtual void sleepMs(std::uint32_t milliseconds) = 0;
};

// Sleeps the calling thread for real.
class RealSleeper final : public Sleeper {
  public:
    void sleepMs(std::uint32_t milliseconds) override;
};

// Records every requested sleep and returns at once; its total is the virtual time elapsed.
class RecordingSleeper final : public Sleeper {
  public:
    void sleepMs(std::uint32_t milliseconds) override;
    [[nodiscard]] const std::vector<std::uint32_t>& sleeps() const { return sleeps_; }
    [[nodiscard]] std::uint64_t totalMs() const { return totalMs_; }
    void clear();

  private:
    std::vector<std::uint32_t> sleeps_;
    std::uint64_t totalMs_ = 0;
};

}  // namespace kelvara
