// Recording progress double.
#include "support/RecordingProgress.h"

namespace km::test {

void RecordingProgress::pump()
{
    ++pumps;
    if (m_cancelAt > 0 && pumps >= m_cancelAt)
        cancelRequested = true;
}

} // namespace km::test
