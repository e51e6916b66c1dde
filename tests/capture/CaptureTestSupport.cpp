#include "CaptureTestSupport.h"

#include "EndProcess.h"

namespace kavrel::test {

EndProcessRecorder::EndProcessRecorder() {
    SetEndProcessHandler([calls = m_calls](int) { ++*calls; });
}

EndProcessRecorder::~EndProcessRecorder() {
    // The test main's default: ending the process does nothing during tests.
    SetEndProcessHandler([](int) {});
}

} // namespace kavrel::test
