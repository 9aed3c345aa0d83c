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
    painter.fillRect(rect(), Qt::black);

    // Three grey rows dividing the height in four, as even as whole rows allow.
    painter.setPen(QColor(0x55, 0x55, 0x55));
    const int quarter = (height + 1) / 4;
    const int rest = (height + 1) % 4;
    int y = -1;
    for (int line = 0; line < 4; ++line) {
        y += line < 4 - rest ? quarter : quarter + 1;
        if (y < height)
            painter.drawLine(0, y, width - 1, y);
    }

    for (int i = 0; i < kSamples - 1; ++i) {
        const int right = width - 4 * i - 2;
        if (right < 0)
            break;
        const int value = m_samples[static_cast<std::size_t>(i)];
        const int barHeight = (value * height + 99) / 100;
        if (barHeight <= 0)
            continue;
        painter.setPen(QColor::fromRgb(BarColour(value)));
        // Rows height - 1 up to height - barHeight, both columns.
        for (const int x : {right, right - 1})
            if (x >= 0)
                painter.drawLine(x, height - 1, x, height - barHeight);
    }
}
