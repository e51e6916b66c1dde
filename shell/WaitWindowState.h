#pragma once

#include <QString>

namespace kavrel {

// What the wait window shows, and the rules by which SetProgTitle changes it. Lengths in twips.
class WaitWindowState {
public:
    static constexpr float WindowWidth = 5520.0f;
    static constexpr float WindowHeight = 1110.0f;
    static constexpr float FrameLeft = 60.0f;
    static constexpr float FrameTop = 0.0f;
    static constexpr float FrameWidth = 5385.0f;
    static constexpr float FrameHeight = 1035.0f;
    static constexpr float LabelLeft = 120.0f;
    static constexpr float LabelTopWithProgress = 270.0f;
    static constexpr float LabelWidth = 5115.0f;
    static constexpr float LabelHeight = 195.0f;
    static constexpr float BarLeft = 120.0f;
    static constexpr float BarTop = 660.0f;
    static constexpr float BarWidth = 5145.0f;
    static constexpr float BarHeight = 225.0f;

    // The empty text with -1 and 0 hides the window; everything else shows it. An empty text
    // keeps the message; -1 and 0 alone mean message only (no bar, label in the middle).
    void apply(const QString& MsgInfo, qint32 ProgValue, qint32 ProgMax);

    bool visible() const { return m_visible; }
    const QString& message() const { return m_message; }
    bool barShown() const { return m_barShown; }
    float labelTop() const { return m_labelTop; }
    qint32 barMaximum() const { return m_barMaximum; }
    qint32 barValue() const { return m_barValue; }

private:
    bool m_visible = false;
    // A placeholder that every caller replaces before the window is first shown.
    QString m_message = QStringLiteral("请稍候...");
    bool m_barShown = true;
    float m_labelTop = LabelTopWithProgress;
    qint32 m_barMaximum = 100;
    qint32 m_barValue = 0;
};

} // namespace kavrel
