#pragma once

#include "core/entry/entry.h"
#include "core/ops/job_records.h"

namespace korvel::ops {

struct ConflictAnswer {
    bool apply_to_all { false };
    Resolution resolution { Resolution::Cancel };
};

// How a running job talks to the program. Called only on the job's own thread.
class Reporter {
public:
    virtual ~Reporter() = default;
    // Sends the counters at once; throttling is the engine's.
    virtual void progress(Progress const& progress) = 0;
    // Asks what to do with a source whose target exists; blocks until the answer comes. Answers
    // cancel when no answer can come any more.
    virtual ConflictAnswer conflict(Entry const& source, Entry const& target) = 0;
};

}
