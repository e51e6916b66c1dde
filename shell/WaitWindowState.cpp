/*
 * Folds each call's message and progress into what a wait window shows; an empty message with -1
 * and 0 hides it, and an empty message otherwise keeps the last one.
 */
#include "WaitWindowState.h"

#include <algorithm>

namespace kavrel {

void WaitWindowState::apply(const QString& MsgInfo, qint32 ProgValue, qint32 ProgMax) {
    const bool noProgress = ProgValue == -1 && ProgMax == 0;
    if (MsgInfo.isEmpty() && noProgress) {
        m_visible = false;
        return;
    }
    if (!MsgInfo.isEmpty())
        m_message = MsgInfo;
    if (noProgress) {
        m_barShown = false;
        m_labelTop = (FrameHeight - LabelHeight) / 2.0f;
    } else {
        m_barShown = true;
        m_labelTop = LabelTopWithProgress;
        if (ProgMax > 0) {
            m_barMaximum = ProgMax;
            // A lower maximum never leaves the value above it.
            m_barValue = std::min(m_barValue, m_barMaximum);
        }
        // Must follow the new maximum: after a maximum of 10, (50, 100) gives 50, not 10.
        if (ProgValue >= 0)
            m_barValue = std::min(ProgValue, m_barMaximum);
    }
    m_visible = true;
}

} // namespace kavrel
