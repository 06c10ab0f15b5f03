#pragma once

#include "app/jobs/decision_queue.h"
#include "core/ops/reporter.h"
#include "shell/bridge/request.h"

#include <cstdint>
#include <memory>

namespace korvel {

// How a job thread tells the interface of its progress and asks its conflict questions.
class AppReporter final : public ops::Reporter {
public:
    AppReporter(shell::AppHandle& app, std::uint64_t id, std::shared_ptr<DecisionQueue> answers)
        : m_app(app), m_id(id), m_answers(std::move(answers)) { }

    // Sends "job-progress" at once; a failure to send is ignored.
    void progress(ops::Progress const& progress) override;
    // Sends "job-conflict" and blocks until an answer comes; cancel once the job left the table.
    ops::ConflictAnswer conflict(Entry const& source, Entry const& target) override;

private:
    shell::AppHandle& m_app;
    std::uint64_t m_id;
    std::shared_ptr<DecisionQueue> m_answers;
};

}
