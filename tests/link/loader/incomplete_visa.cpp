// SPDX-License-Identifier: Apache-2.0
// A VISA library that lacks viLock: the loader must refuse it and name the missing function.
// Every function it does have refuses to work, so that nothing could use it by accident.
#include "link/visa_c_api.h"

using namespace kelvara;  // NOLINT(google-build-using-namespace): C entry points
using visa_c::ViAttrState;

extern "C" {
ViStatus viOpenDefaultRM(ViSession* /*vi*/) {
    return VI_ERROR_NSUP_OPER;
}
ViStatus viFindRsrc(ViSession, ViConstString, ViFindList*, ViUInt32*, ViChar[]) {
    return VI_ERROR_NSUP_OPER;
}
ViStatus viFindNext(ViFindList, ViChar[]) {
    return VI_ERROR_NSUP_OPER;
}
ViStatus viOpen(ViSession, ViConstRsrc, ViAccessMode, ViUInt32, ViSession*) {
    return VI_ERROR_NSUP_OPER;
}
ViStatus viSetAttribute(ViObject, ViAttr, ViAttrState) {
    return VI_ERROR_NSUP_OPER;
}
ViStatus viWrite(ViSession, ViConstBuf, ViUInt32, ViUInt32*) {
    return VI_ERROR_NSUP_OPER;
}
ViStatus viRead(ViSession, ViBuf, ViUInt32, ViUInt32*) {
    return VI_ERROR_NSUP_OPER;
}
ViStatus viClear(ViSession) {
    return VI_ERROR_NSUP_OPER;
}
ViStatus viUnlock(ViSession) {
    return VI_ERROR_NSUP_OPER;
}
ViStatus viClose(ViObject) {
    return VI_ERROR_NSUP_OPER;
}
}
