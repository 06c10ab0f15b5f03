/*
 * Turns a job's progress and conflicts into events for the interface, and holds the job's thread
 * on the DecisionQueue until a conflict is answered.
 */
#include "app/jobs/app_reporter.h"

#include "app/commands/serialize.h"
#include "app/jobs/job_events.h"

namespace korvel {

void AppReporter::progress(ops::Progress const& progress)
{
    m_app.emit("job-progress", job_progress_payload(m_id, progress));
}

ops::ConflictAnswer AppReporter::conflict(Entry const& source, Entry const& target)
{
    // Must come before the emit, as offer drops any answer but a cancel while no question waits.
    m_answers->begin_question();
    m_app.emit("job-conflict", job_conflict_payload(m_id, entry_to_json(source), entry_to_json(target)));
    auto decision = m_answers->wait();
    if (!decision)
        return { false, ops::Resolution::Cancel };
    return { decision->apply_to_all, decision->resolution };
}

}
