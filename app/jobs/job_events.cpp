/*
 * Writes the job records and event payloads as JSON in two ways. Progress, conflicts and item
 * error lists are built as Json values, while outcomes and the started and finished events are
 * appended as text through a JsonTextWriter. write_outcome serves both outcome_text and
 * job_finished_text, so an outcome has one shape in both. The text writers place braces, commas
 * and keys by hand, so a new field must bring its own comma.
 */
#include "app/jobs/job_events.h"

#include "app/commands/json_text_writer.h"

namespace korvel {

std::string_view job_kind_text(ops::JobKind kind)
{
    // With no default label, a compiler can warn when a new kind lacks a case; a value outside the
    // enum falls through to "copy".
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
    // A value outside the enum reads as failed, so it is not taken for a success.
    return "failed";
}

Json progress_to_json(ops::Progress const& progress)
{
    Json out = Json::object();
    out["totalBytes"] = progress.total_bytes;
    out["doneBytes"] = progress.done_bytes;
    out["totalItems"] = progress.total_items;
    out["doneItems"] = progress.done_items;
    // The key is written even with no current item, as null, so a reader finds the same five keys
    // each time.
    out["current"] = progress.current ? Json(*progress.current) : Json(nullptr);
    return out;
}

Json item_errors_to_json(std::vector<ops::ItemError> const& errors)
{
    // Starting from an explicit array makes an empty list come out as [] and not as null.
    Json out = Json::array();
    // Two inner pairs that each begin with a string make the Json constructor build an object, not
    // an array of arrays.
    for (auto const& error : errors)
        out.push_back(Json { { "path", error.path }, { "message", error.message } });
    return out;
}

namespace {

void write_texts(JsonTextWriter& out, std::vector<std::string> const& texts)
{
    out.raw("[");
    // The comma goes before each text but the first: a and b give ["a","b"], and no texts give [].
    for (std::size_t index = 0; index < texts.size(); ++index) {
        if (index > 0)
            out.raw(",");
        out.string(texts[index]);
    }
    out.raw("]");
}

void write_trashed(JsonTextWriter& out, std::vector<recycle::Trashed> const& trashed)
{
    // The key texts carry their own quotes and colon, and the member pointers say which string
    // goes with which key.
    write_pairs(out, trashed, "\"original\":", &recycle::Trashed::original, "\"token\":", &recycle::Trashed::token);
}

void write_outcome(JsonTextWriter& out, ops::Outcome const& outcome)
{
    out.raw("{\"doneItems\":");
    out.number(outcome.done_items);
    out.raw(",\"skipped\":");
    out.number(outcome.skipped);
    out.raw(",\"errors\":");
    write_pairs(out, outcome.errors, "\"path\":", &ops::ItemError::path, "\"message\":", &ops::ItemError::message);
    out.raw(",\"created\":");
    write_texts(out, outcome.created);
    out.raw(",\"placed\":");
    write_pairs(out, outcome.placed, "\"from\":", &ops::Placed::from, "\"to\":", &ops::Placed::to);
    out.raw(",\"trashed\":");
    write_trashed(out, outcome.trashed);
    out.raw(",\"replaced\":");
    // Uses the same writer as "trashed", so both lists hold original and token pairs.
    write_trashed(out, outcome.replaced);
    out.raw(",\"replacedRemoved\":");
    write_texts(out, outcome.replaced_removed);
    out.raw("}");
}

}

std::string outcome_text(ops::Outcome const& outcome)
{
    JsonTextWriter out;
    write_outcome(out, outcome);
    return out.take();
}

std::string job_started_text(std::uint64_t id, ops::JobSpec const& spec)
{
    JsonTextWriter out;
    out.raw("{\"id\":");
    out.number(id);
    out.raw(",\"kind\":");
    out.string(job_kind_text(spec.kind));
    out.raw(",\"sources\":");
    write_texts(out, spec.sources);
    out.raw(",\"destination\":");
    out.optional_string(spec.destination);
    out.raw("}");
    return out.take();
}

Json job_progress_payload(std::uint64_t id, ops::Progress const& progress)
{
    Json out = Json::object();
    out["id"] = id;
    out["progress"] = progress_to_json(progress);
    return out;
}

// The two entries are taken by value and moved into place, so large entry objects need not be
// copied again.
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

std::string job_finished_text(std::uint64_t id, JobStatus status, std::optional<std::string> const& error,
    std::optional<ops::Outcome> const& outcome)
{
    JsonTextWriter out;
    out.raw("{\"id\":");
    out.number(id);
    out.raw(",\"status\":");
    out.string(job_status_text(status));
    out.raw(",\"error\":");
    out.optional_string(error);
    out.raw(",\"outcome\":");
    // A job that ended without an outcome still sends the key, with null.
    if (outcome)
        write_outcome(out, *outcome);
    else
        out.raw("null");
    out.raw("}");
    return out.take();
}

}
