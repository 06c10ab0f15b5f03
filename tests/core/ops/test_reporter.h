#pragma once

#include "core/ops/reporter.h"

#include <deque>
#include <functional>
#include <utility>
#include <vector>

namespace korvel::ops::testing {

// Records every report and question; answers questions from a list, then with cancel.
class TestReporter : public Reporter {
public:
    std::vector<Progress> reports;
    std::vector<std::pair<Entry, Entry>> questions;
    std::deque<ConflictAnswer> answers;
    std::function<void(Progress const&)> on_progress;
    // Runs on the job's thread before each question is answered.
    std::function<void(Entry const&, Entry const&)> on_conflict;

    void progress(Progress const& progress) override
    {
        reports.push_back(progress);
        if (on_progress)
            on_progress(progress);
    }

    ConflictAnswer conflict(Entry const& source, Entry const& target) override
    {
        questions.emplace_back(source, target);
        if (on_conflict)
            on_conflict(source, target);
        if (answers.empty())
            return { false, Resolution::Cancel };
        auto answer = answers.front();
        answers.pop_front();
        return answer;
    }
};

}
