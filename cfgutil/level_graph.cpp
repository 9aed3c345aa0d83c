#include "cfgutil/level_graph.h"

#include <QPainter>

#include <algorithm>

CLevelGraph::CLevelGraph(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void CLevelGraph::AddSample(int value) {
    std::shift_right(m_samples.begin(), m_samples.end(), 1);
    m_samples[0] = std::clamp(value, 0, 100);
    update();
}

void CLevelGraph::Clear() {
    // Every tick without a link clears: an empty graph needs no new picture.
    if (std::all_of(m_samples.begin(), m_samples.end(), [](int sample) { return sample == 0; }))
        return;
    m_samples.fill(0);
    update();
}

unsigned CLevelGraph::BarColour(int value) {
    if (value < 40)
        return 0xEE0000;
    if (value < 55)
        return 0xEEBB00;
    if (value < 70)
        return 0xFFFF00;
    if (value < 85)
        return 0xBBEE00;
    return 0x00EE00;
}

void CLevelGraph::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const int width = this->width();
    const int height = this->height();
    // Whole-pixel rectangles rather than lines: a bar one pixel high is then
    // still one pixel, whatever the paint engine does with a line of no length.
    painter.fillRect(rect(), Qt::black);

    // Three grey rows dividing the height in four, as even as whole rows allow
    // (4, 10 and 16 for a graph 22 pixels high).
    const QColor grid(0x55, 0x55, 0x55);
    const int quarter = (height + 1) / 4;
    const int rest = (height + 1) % 4;
    int y = -1;
    for (int line = 0; line < 4; ++line) {
        y += line < 4 - rest ? quarter : quarter + 1;
        if (y >= 0 && y < height)
            painter.fillRect(QRect(0, y, width, 1), grid);
    }

    // Newest at the right: a bar two pixels wide every four pixels, at most 100.
    for (int i = 0; i < kSamples - 1; ++i) {
        const int right = width - 4 * i - 2;
        if (right < 0)
            break;
        const int value = m_samples[static_cast<std::size_t>(i)];
        const int barHeight = (value * height + 99) / 100; // rounded up
        if (barHeight <= 0)
            continue;
        // Rows height - 1 up to height - barHeight, columns right - 1 and right.
        painter.fillRect(QRect(right - 1, height - barHeight, 2, barHeight),
                         QColor::fromRgb(BarColour(value)));
    }
}
