// SPDX-License-Identifier: Apache-2.0
// Progress of one processor's programming, for front ends that show a bar. The block programmer
// calls it once before the first frame (0 done) and after every accepted frame, from the
// programming thread, without allocating.
#pragma once

#include "package/target.h"

namespace kelvara {

class ProgressObserver {
  public:
    virtual ~ProgressObserver() = default;
    virtual void onFrames(TargetId target, long framesDone, long framesTotal) = 0;
};

}  // namespace kelvara
