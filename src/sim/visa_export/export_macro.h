// SPDX-License-Identifier: Apache-2.0
// Marks the functions the simulated VISA library exports; everything else in it stays hidden.
#pragma once

#if defined(_WIN32)
#define KELVARA_EXPORT __declspec(dllexport)
#else
#define KELVARA_EXPORT __attribute__((visibility("default")))
#endif
