// SPDX-License-Identifier: Apache-2.0
// The window's tests on the offscreen platform: no display needed, nothing waits for real.
#include <QApplication>

#include "window_bench.h"

namespace kelvara::testing {
int runWindowLogicTests(int argc, char** argv);
int runWindowStartUpTests(int argc, char** argv);
int runWindowRunTests(int argc, char** argv);
int runWindowAssistTests(int argc, char** argv);
int runWindowMeterChoiceTests(int argc, char** argv);
}  // namespace kelvara::testing

int main(int argc, char** argv) {
    const kelvara::testing::PrivateRuntimeDir runtime;
    // Qt's own file dialog, so that a test can type into it on every platform.
    QApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    QApplication application(argc, argv);
    using namespace kelvara::testing;
    int failures = 0;
    failures += runWindowLogicTests(argc, argv);
    failures += runWindowStartUpTests(argc, argv);
    failures += runWindowRunTests(argc, argv);
    failures += runWindowAssistTests(argc, argv);
    failures += runWindowMeterChoiceTests(argc, argv);
    return failures == 0 ? 0 : 1;
}
