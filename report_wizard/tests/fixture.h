#pragma once
// What the report wizard's tests share: one QApplication (offscreen, or Xvfb when asked), and a
// builder that plays a report without history: it reports progress in steps, checks the abort
// flag between them, and can be held at a step, made to throw, or made to wait for a partner.
#include "report_wizard/model.h"
#include "report_wizard/reportbuilder.h"
#include "tests/support/testapplication.h"

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

namespace reporttest {

inline QApplication* app() { return testsupport::application("reportcomposer-test"); }

// The state a test watches, shared with the builder (which may be gone when the test looks).
struct Play {
    std::atomic<int> generated{0};    // generate() calls
    std::atomic<int> steps{0};        // steps taken
    std::atomic<bool> hold{false};    // while set, the builder waits before each step
    std::atomic<bool> destroyed{false};
    std::atomic<bool> running{false};
    int totalSteps = 20;
    bool throwAtStart = false;
    // When set, generate() waits (bounded) until this partner runs too.
    Play* partner = nullptr;
    std::atomic<bool> sawPartner{false};
};

class PlayBuilder : public report::ReportBuilder {
public:
    PlayBuilder(const report::Model* model, Play* play, const QString& name) : ReportBuilder(model), m_play(play)
    {
        m_name = name;
    }
    ~PlayBuilder() override { m_play->destroyed = true; }

    void generate() override
    {
        ++m_play->generated;
        m_play->running = true;
        if (m_play->throwAtStart)
            throw std::runtime_error("the history server went away");
        if (m_play->partner) {
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            // The partner has begun (and may even be done): the two ran at the same time.
            while (m_play->partner->generated == 0 && std::chrono::steady_clock::now() < end)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            m_play->sawPartner = m_play->partner->generated > 0;
        }
        emit setCommonRange(0, m_play->totalSteps);
        for (int i = 0; i < m_play->totalSteps; ++i) {
            // Held steps wait with a bound: a test that forgot to release ends anyway.
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
            while (m_play->hold && !isAborted() && std::chrono::steady_clock::now() < end)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            if (isAborted()) {
                emit setStatus(QStringLiteral("Операция прерывается. Подождите."));
                break;
            }
            emit setStatus(QStringLiteral("step %1").arg(i));
            emit stepCommonIt();
            ++m_play->steps;
        }
        m_play->running = false;
    }

private:
    Play* m_play;
};

} // namespace reporttest
