/*
 * Pins how job requests and conflict decisions are read from JSON, and how job progress, results
 * and events are written back. The reader tests are tables: each row's text is parsed, handed to a
 * reader, and compared with an expected record or refusal. Records may arrive as objects or as
 * arrays by position, and both forms must give the same result types. The writer tests compare
 * whole texts, so key order, nulls and empty lists are all part of what is fixed.
 */
#include "app/jobs/job_events.h"
#include "app/jobs/job_readers.h"

#include "shell/bridge/json_text.h"

#include <gtest/gtest.h>

namespace korvel {
namespace {

// Uses EXPECT because the ASSERT macros return without a value and cannot stand in a function that
// returns one. After a failed parse the caller goes on with a JSON null, but the test is already
// marked as failed.
Json parse(char const* text)
{
    auto parsed = shell::parse_json_text(text);
    EXPECT_TRUE(parsed.value.has_value()) << text;
    return parsed.value.value_or(Json());
}

TEST(JobSpecReader, ReadsObjectsAndArraysWithDefaults)
{
    using ops::ConflictPolicy;
    using ops::JobKind;
    struct Row {
        char const* json;
        ops::JobSpec expected;
    };
    // Array elements stand for kind, sources, destination and conflict, in that order. The last
    // two may be left out, giving no destination and Ask. A null destination counts as absent, an
    // unknown key such as "extra" is ignored, and object keys may come in any order. A kind or
    // conflict may also be an object with one key whose value is null, so {"delete":null} reads as
    // Delete.
    Row const rows[] = {
        { R"({"kind":"copy","sources":[]})", { JobKind::Copy, { }, std::nullopt, ConflictPolicy::Ask } },
        { R"(["move",["/a"],"/b"])", { JobKind::Move, { "/a" }, "/b", ConflictPolicy::Ask } },
        { R"(["move",["/a"]])", { JobKind::Move, { "/a" }, std::nullopt, ConflictPolicy::Ask } },
        { R"(["copy",["/a"],null,"keepBoth"])", { JobKind::Copy, { "/a" }, std::nullopt, ConflictPolicy::KeepBoth } },
        { R"({"kind":"trash","sources":["/a"],"destination":null,"extra":1})", { JobKind::Trash, { "/a" }, std::nullopt } },
        { R"({"kind":{"delete":null},"sources":["/a"]})", { JobKind::Delete, { "/a" }, std::nullopt } },
        { R"({"sources":["/x"],"conflict":{"skip":null},"kind":"copy","destination":"/d"})",
            { JobKind::Copy, { "/x" }, "/d", ConflictPolicy::Skip } },
    };
    for (auto const& row : rows) {
        SCOPED_TRACE(row.json);
        auto spec = read_job_spec(parse(row.json));
        // Must stop the test here, since release_value() below is meant for a result that holds a
        // spec.
        ASSERT_FALSE(spec.is_problem()) << spec.problem().text;
        EXPECT_EQ(spec.release_value(), row.expected);
    }
}

TEST(JobSpecReader, RefusesWhatIsNoJobSpec)
{
    struct Row {
        char const* json;
        char const* names; // A part of the refusal that names what is wrong.
    };
    // Kind and sources are required, so arrays of 0 or 1 elements fail, as does one of 5, although
    // the message speaks of 4 elements. Names are case-sensitive: "Delete" is refused. Unlike
    // destination, conflict may be left out but not be null. The row with two "kind" keys also
    // needs the parser to carry the repetition through to the reader; a parser that quietly kept
    // one of them would make this row fail.
    Row const rows[] = {
        { R"(["move"])", "invalid length 1, expected struct JobSpec with 4 elements" },
        { R"([])", "invalid length 0, expected struct JobSpec with 4 elements" },
        { R"(["move",["/a"],"/b","ask",5])", "invalid length 5, expected struct JobSpec with 4 elements" },
        { R"(["move",["/a"],5])", "invalid type: integer `5`, expected a string" },
        { R"({"kind":{"delete":1},"sources":["/a"]})", "integer" },
        { R"({"kind":{},"sources":["/a"]})", "single key" },
        { R"({"kind":{"copy":null,"move":null},"sources":["/a"]})", "single key" },
        { R"({"kind":"Delete","sources":["/a"]})", "`copy`, `move`, `trash`, `delete`" },
        { R"({"kind":null,"sources":["/a"]})", "JobKind" },
        { R"({"kind":"copy","sources":["/a"],"conflict":null})", "ConflictPolicy" },
        { R"({"kind":"copy","sources":["/a"],"conflict":"never"})", "`ask`, `replace`, `skip`, `keepBoth`" },
        { R"({"kind":"copy"})", "sources" },
        { R"({"sources":[]})", "kind" },
        { R"({"kind":"copy","sources":"/a"})", "sequence" },
        { R"({"kind":"copy","sources":[1]})", "integer" },
        { R"({"kind":"copy","sources":[],"destination":5})", "integer" },
        { R"({"kind":"copy","kind":"move","sources":[]})", "duplicate field `kind`" },
        { R"("copy")", "JobSpec" },
        { R"(7)", "JobSpec" },
    };
    for (auto const& row : rows) {
        SCOPED_TRACE(row.json);
        auto spec = read_job_spec(parse(row.json));
        ASSERT_TRUE(spec.is_problem());
        // Only a part of the message is compared, so wording around it may change, but the field,
        // type or list of allowed names must stay in it.
        EXPECT_NE(spec.problem().text.find(row.names), std::string::npos) << spec.problem().text;
    }
}

TEST(DecisionReader, ReadsAndRefuses)
{
    // An expected value of nullopt means that the reader must refuse the text.
    struct Row {
        char const* json;
        std::optional<ops::Decision> expected;
    };
    // A missing applyToAll means false, in both forms, but a present one must be a boolean: 1 and
    // null are refused. "ask" is a conflict policy and no resolution. A repeated key is refused
    // even when both values are equal, and an array may hold one or two elements.
    Row const rows[] = {
        { R"({"resolution":"skip"})", ops::Decision { ops::Resolution::Skip, false } },
        { R"(["keepBoth",true])", ops::Decision { ops::Resolution::KeepBoth, true } },
        { R"(["cancel"])", ops::Decision { ops::Resolution::Cancel, false } },
        { R"({"resolution":{"replace":null},"applyToAll":false})", ops::Decision { ops::Resolution::Replace, false } },
        { R"({"resolution":"skip","applyToAll":1})", std::nullopt },
        { R"({"resolution":"skip","applyToAll":null})", std::nullopt },
        { R"({"applyToAll":true})", std::nullopt },
        { R"({"resolution":"ask"})", std::nullopt },
        { R"({"resolution":"skip","resolution":"skip"})", std::nullopt },
        { R"([])", std::nullopt },
        { R"(["skip",true,1])", std::nullopt },
        { R"(null)", std::nullopt },
    };
    for (auto const& row : rows) {
        SCOPED_TRACE(row.json);
        auto decision = read_decision(parse(row.json));
        if (!row.expected) {
            EXPECT_TRUE(decision.is_problem());
            // A refused row has no decision to release, so the checks below are skipped.
            continue;
        }
        ASSERT_FALSE(decision.is_problem()) << decision.problem().text;
        EXPECT_EQ(decision.release_value(), *row.expected);
    }
}

TEST(JobWriters, WriteRecordsAndPayloadsInTheirKeyOrder)
{
    EXPECT_EQ(progress_to_json({ }).dump(), R"({"totalBytes":0,"doneBytes":0,"totalItems":0,"doneItems":0,"current":null})");
    // The record takes the current name first, while the text writes it last: 10 and 4 are the
    // total and done bytes, 3 and 1 the total and done items.
    EXPECT_EQ(progress_to_json({ "a.txt", 10, 4, 3, 1 }).dump(),
        R"({"totalBytes":10,"doneBytes":4,"totalItems":3,"doneItems":1,"current":"a.txt"})");
    EXPECT_EQ(outcome_text({ }), R"({"doneItems":0,"skipped":0,"errors":[],"created":[],"placed":[],"trashed":[],"replaced":[],"replacedRemoved":[]})");
    EXPECT_EQ(item_errors_to_json({ }).dump(), "[]");

    ops::Outcome full;
    full.errors = { { "/a", "“/a” does not exist" } };
    full.created = { "/d/b" };
    full.placed = { { "/b", "/d/b" } };
    full.trashed = { { "/c", "/t/files/c" } };
    full.replaced = { { "/d/e", "/t/files/e" } };
    full.replaced_removed = { "/d/f" };
    // The largest unsigned 64-bit value: a writer that passed it through a signed integer would
    // print -1, and a double could not hold it exactly.
    full.done_items = 18446744073709551615u;
    full.skipped = 2;
    EXPECT_EQ(outcome_text(full),
        R"({"doneItems":18446744073709551615,"skipped":2,"errors":[{"path":"/a","message":"“/a” does not exist"}],)"
        R"("created":["/d/b"],"placed":[{"from":"/b","to":"/d/b"}],"trashed":[{"original":"/c","token":"/t/files/c"}],)"
        R"("replaced":[{"original":"/d/e","token":"/t/files/e"}],"replacedRemoved":["/d/f"]})");

    // A name that is not UTF-8 reaches the page with U+FFFD, as every other text does.
    ops::Outcome odd;
    odd.created = { "/d/\xff.txt" };
    EXPECT_EQ(outcome_text(odd), R"({"doneItems":0,"skipped":0,"errors":[],"created":["/d/�.txt"],"placed":[],"trashed":[],"replaced":[],"replacedRemoved":[]})");

    EXPECT_EQ(job_started_text(3, { ops::JobKind::Trash, { "/x" }, std::nullopt }),
        R"({"id":3,"kind":"trash","sources":["/x"],"destination":null})");
    EXPECT_EQ(job_started_text(4, { ops::JobKind::Copy, { }, "/d" }),
        R"({"id":4,"kind":"copy","sources":[],"destination":"/d"})");
    // The payload functions return a Json value, hence dump(), while the functions ending in _text
    // return the finished text.
    EXPECT_EQ(job_progress_payload(1, { }).dump(),
        R"({"id":1,"progress":{"totalBytes":0,"doneBytes":0,"totalItems":0,"doneItems":0,"current":null}})");
    // The two sides of a conflict are already Json and are placed unchanged, so plain strings are
    // enough here to show which goes under which key.
    EXPECT_EQ(job_conflict_payload(1, Json("s"), Json("t")).dump(), R"({"id":1,"conflict":{"source":"s","target":"t"}})");
    // Error and outcome are independent and their keys are always written: a failure here has only
    // an error, a cancel has neither.
    EXPECT_EQ(job_finished_text(2, JobStatus::Failed, "No destination folder was given", std::nullopt),
        R"({"id":2,"status":"failed","error":"No destination folder was given","outcome":null})");
    EXPECT_EQ(job_finished_text(2, JobStatus::Cancelled, std::nullopt, std::nullopt),
        R"({"id":2,"status":"cancelled","error":null,"outcome":null})");
    // An outcome that is present but empty is written in full with its zeros and empty lists; only
    // an absent one becomes null.
    EXPECT_EQ(job_finished_text(5, JobStatus::Partial, std::nullopt, ops::Outcome { }),
        R"({"id":5,"status":"partial","error":null,"outcome":{"doneItems":0,"skipped":0,"errors":[],"created":[],"placed":[],"trashed":[],"replaced":[],"replacedRemoved":[]}})");
}

}
}
