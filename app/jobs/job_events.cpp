#include "app/jobs/job_events.h"

namespace korvel {

std::string_view job_kind_text(ops::JobKind kind)
{
    switch (kind) {
    case ops::JobKind::Copy:
        return "copy";
    case ops::JobKind::Move:
        return "move";
    case ops::JobKind::Trash:
        return "trash";
    case ops::JobKind::Delete:
        return "delete";
    }
    return "copy";
}

std::string_view job_status_text(JobStatus status)
{
    switch (status) {
    case JobStatus::Done:
        return "done";
    case JobStatus::Partial:
        return "partial";
    case JobStatus::Failed:
        return "failed";
    case JobStatus::Cancelled:
        return "cancelled";
    }
    return "failed";
}

Json progress_to_json(ops::Progress const& progress)
{
    Json out = Json::object();
    out["totalBytes"] = progress.total_bytes;
    out["doneBytes"] = progress.done_bytes;
    out["totalItems"] = progress.total_items;
    out["doneItems"] = progress.done_items;
    out["current"] = progress.current ? Json(*progress.current) : Json(nullptr);
    return out;
}

Json item_errors_to_json(std::vector<ops::ItemError> const& errors)
{
    Json out = Json::array();
    for (auto const& error : errors)
        out.push_back(Json { { "path", error.path }, { "message", error.message } });
    return out;
}

Json placed_to_json(std::vector<ops::Placed> const& placed)
{
    Json out = Json::array();
    for (auto const& item : placed)
        out.push_back(Json { { "from", item.from }, { "to", item.to } });
    return out;
}

Json trashed_to_json(std::vector<recycle::Trashed> const& trashed)
{
    Json out = Json::array();
    for (auto const& item : trashed)
        out.push_back(Json { { "original", item.original }, { "token", item.token } });
    return out;
}

Json outcome_to_json(ops::Outcome const& outcome)
{
    Json out = Json::object();
    out["doneItems"] = outcome.done_items;
    out["skipped"] = outcome.skipped;
    out["errors"] = item_errors_to_json(outcome.errors);
    out["created"] = Json(outcome.created);
    out["placed"] = placed_to_json(outcome.placed);
    out["trashed"] = trashed_to_json(outcome.trashed);
    out["replaced"] = trashed_to_json(outcome.replaced);
    out["replacedRemoved"] = Json(outcome.replaced_removed);
    return out;
}

Json job_started_payload(std::uint64_t id, ops::JobSpec const& spec)
{
    Json out = Json::object();
    out["id"] = id;
    out["kind"] = job_kind_text(spec.kind);
    out["sources"] = Json::array();
    for (auto const& source : spec.sources)
        out["sources"].push_back(source);
    out["destination"] = spec.destination ? Json(*spec.destination) : Json(nullptr);
    return out;
}

Json job_progress_payload(std::uint64_t id, ops::Progress const& progress)
{
    Json out = Json::object();
    out["id"] = id;
    out["progress"] = progress_to_json(progress);
    return out;
}

Json job_conflict_payload(std::uint64_t id, Json source, Json target)
{
    Json conflict = Json::object();
    conflict["source"] = std::move(source);
    conflict["target"] = std::move(target);
    Json out = Json::object();
    out["id"] = id;
    out["conflict"] = std::move(conflict);
    return out;
}

Json job_finished_payload(std::uint64_t id, JobStatus status, std::optional<std::string> const& error,
    std::optional<ops::Outcome> const& outcome)
{
    Json out = Json::object();
    out["id"] = id;
    out["status"] = job_status_text(status);
    out["error"] = error ? Json(*error) : Json(nullptr);
    out["outcome"] = outcome ? outcome_to_json(*outcome) : Json(nullptr);
    return out;
}

}
