// CLevelGraph: a strip chart of the last 101 samples (0 to 100), newest at
// the right, two-pixel bars four pixels apart, coloured by level.
#pragma once

#include <QWidget>

#include <array>

class CLevelGraph : public QWidget {
public:
    static constexpr int kSamples = 101;

    explicit CLevelGraph(QWidget* parent = nullptr);

    // Clamps to 0..100, shifts the history one place older and repaints.
    void AddSample(int value);
    // Every sample 0, and a repaint.
    void Clear();

    // Newest first.
    const std::array<int, kSamples>& Samples() const { return m_samples; }

    // The colour of a bar for a sample (0xRRGGBB).
    static unsigned BarColour(int value);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::array<int, kSamples> m_samples{};
};
