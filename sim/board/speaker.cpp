#include "sim/board/speaker.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "sim/core/scheduler.h"
#include "sim/mcu/gpio.h"
#include "sim/mcu/gptimer.h"

namespace sim {

namespace {

// Peak level of a sample, leaving headroom below full scale.
constexpr float kGain = 0.8f;

// Time covered by the pulse train's high parts from its start to `x`
// periods later, in periods: whole periods contribute their duty, the
// current one up to its duty.
double high_periods(double x, double duty)
{
    const double whole = std::floor(x);
    return whole * duty + std::min(x - whole, duty);
}

}  // namespace

bool Speaker::Tone::audible() const
{
    return hz > 0 && hz <= kHearingLimitHz && duty > 0 && duty < 1 && length > 0;
}

Speaker::Speaker(Scheduler& scheduler, GpTimer& timer, GpTimer::Half half, Gpio& port, unsigned pin)
    : m_scheduler(scheduler), m_timer(timer), m_half(half), m_port(port), m_pin(pin)
{
    m_timer.set_pwm_hook([this](GpTimer::Half changed, const GpTimer::PwmState&) {
        if (changed == m_half) {
            update();
        }
    });
    // Handing the pin to the timer moves no level: what matters is the
    // pin's configuration.
    m_port.subscribe_config([this] { update(); }, static_cast<std::uint8_t>(1u << m_pin));
    update();
}

Speaker::~Speaker() = default;

Picos Speaker::now() const { return m_scheduler.now(); }

void Speaker::update()
{
    const GpTimer::PwmState pwm = m_timer.pwm_state(m_half);
    const bool sounding = pwm.enabled && m_port.is_peripheral(m_pin) && m_port.is_digital(m_pin) &&
                          pwm.period_cycles > 0 && pwm.clock_hz > 0;
    if (!sounding) {
        end_tone();
        return;
    }
    const double hz = static_cast<double>(pwm.clock_hz) / static_cast<double>(pwm.period_cycles);
    const double duty = static_cast<double>(pwm.high_cycles) / static_cast<double>(pwm.period_cycles);
    if (m_open && m_open->hz == hz && m_open->duty == duty) {
        return;
    }
    end_tone();
    start_tone(hz, duty);
}

void Speaker::start_tone(double hz, double duty)
{
    m_open = Tone{now(), 0, hz, duty};
    if (m_listener) {
        m_listener(m_open);
    }
}

void Speaker::end_tone()
{
    if (!m_open) {
        return;
    }
    Tone tone = *m_open;
    m_open.reset();
    tone.length = now() - tone.start;
    // A setting that lasted no time at all was never heard.
    if (tone.length > 0) {
        m_tones.push_back(tone);
        while (m_tones.size() > m_history_limit) {
            m_dropped_audible += m_tones.front().audible() ? 1 : 0;
            m_tones.pop_front();
        }
    }
    if (m_listener) {
        m_listener(std::nullopt);
    }
}

std::optional<Speaker::Tone> Speaker::playing() const
{
    if (!m_open) {
        return std::nullopt;
    }
    Tone tone = *m_open;
    tone.length = now() - tone.start;
    return tone;
}

std::vector<Speaker::Tone> Speaker::tones() const
{
    std::vector<Tone> all(m_tones.begin(), m_tones.end());
    if (auto open = playing()) {
        all.push_back(*open);
    }
    return all;
}

std::vector<Speaker::Tone> Speaker::audible_tones() const
{
    std::vector<Tone> heard;
    for (const Tone& tone : tones()) {
        if (tone.audible()) {
            heard.push_back(tone);
        }
    }
    return heard;
}

void Speaker::render(std::uint64_t first, std::span<float> out, unsigned rate) const
{
    std::fill(out.begin(), out.end(), 0.0f);
    if (out.empty() || rate == 0) {
        return;
    }
    auto sample_time = [rate](std::uint64_t n) {
        return static_cast<Picos>(static_cast<unsigned __int128>(n) * kPicosPerSecond / rate);
    };
    const std::uint64_t last = first + out.size();  // one past
    const Picos block_start = sample_time(first);
    const Picos block_end = sample_time(last);

    auto add = [&](const Tone& tone) {
        if (!tone.audible() || tone.start >= block_end || tone.end() <= block_start) {
            return;
        }
        const std::uint64_t from = std::max<std::uint64_t>(
            first, static_cast<std::uint64_t>(static_cast<unsigned __int128>(tone.start) * rate / kPicosPerSecond));
        for (std::uint64_t n = from; n < last; ++n) {
            const Picos a = std::max(sample_time(n), tone.start);
            const Picos b = std::min(sample_time(n + 1), tone.end());
            if (a >= tone.end()) {
                break;
            }
            if (b <= a) {
                continue;
            }
            // Phases in periods since the tone began; the high time within
            // [a, b) less the train's mean over it.
            const double xa = static_cast<double>(a - tone.start) / kPicosPerSecond * tone.hz;
            const double xb = static_cast<double>(b - tone.start) / kPicosPerSecond * tone.hz;
            const double high = (high_periods(xb, tone.duty) - high_periods(xa, tone.duty)) / tone.hz;
            const double covered = static_cast<double>(b - a) / kPicosPerSecond;
            const double interval = static_cast<double>(sample_time(n + 1) - sample_time(n)) / kPicosPerSecond;
            out[n - first] += static_cast<float>(kGain * (high - tone.duty * covered) / interval);
        }
    };

    // Ended tones are in time order and do not overlap.
    auto tone = std::lower_bound(m_tones.begin(), m_tones.end(), block_start,
                                 [](const Tone& t, Picos at) { return t.end() <= at; });
    for (; tone != m_tones.end() && tone->start < block_end; ++tone) {
        add(*tone);
    }
    if (auto open = playing()) {
        add(*open);
    }
}

}  // namespace sim
