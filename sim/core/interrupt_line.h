// One interrupt output of a model: the level it drives, and the input of
// the interrupt controller it is wired to.
//
// A model recomputes its level from status and mask after every change and
// hands it to set(); only a change of level is passed on, so a line that
// stays high is not raised again.
#pragma once

#include <functional>
#include <utility>

namespace sim {

class InterruptLine {
public:
    using Sink = std::function<void(bool level)>;

    // Where the line goes (the board, or a test); the level is not passed
    // on at connection.
    void connect(Sink sink) { m_sink = std::move(sink); }

    void set(bool level)
    {
        if (level == m_level) {
            return;
        }
        m_level = level;
        if (m_sink) {
            m_sink(level);
        }
    }

    bool level() const { return m_level; }

private:
    Sink m_sink;
    bool m_level = false;
};

}  // namespace sim
