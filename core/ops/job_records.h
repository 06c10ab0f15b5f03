#pragma once

#include "core/recycle/trashed.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace korvel::ops {

// The order is the value's number.
enum class JobKind : std::uint8_t { Copy, Move, Trash, Delete };
enum class ConflictPolicy : std::uint8_t { Ask, Replace, Skip, KeepBoth };
enum class Resolution : std::uint8_t { Replace, Skip, KeepBoth, Cancel };

// What a job is asked to do.
struct JobSpec {
    JobKind kind { JobKind::Copy };
    std::vector<std::string> sources;
    std::optional<std::string> destination;
    ConflictPolicy conflict { ConflictPolicy::Ask };

    bool operator==(JobSpec const&) const = default;
};

// The answer to one conflict question.
struct Decision {
    Resolution resolution { Resolution::Cancel };
    bool apply_to_all { false };

    bool operator==(Decision const&) const = default;
};

// The policy an answer for all later conflicts turns into; cancel turns into ask.
ConflictPolicy policy_of(Resolution resolution);

struct Progress {
    std::optional<std::string> current; // The name of the item in work.
    std::uint64_t total_bytes { 0 };
    std::uint64_t done_bytes { 0 };
    std::uint64_t total_items { 0 };
    std::uint64_t done_items { 0 };

    bool operator==(Progress const&) const = default;
};

struct ItemError {
    std::string path;
    std::string message;

    bool operator==(ItemError const&) const = default;
};

// A top-level item a copy or move put at its final place.
struct Placed {
    std::string from;
    std::string to;

    bool operator==(Placed const&) const = default;
};

// What a job did, when it ran to its end.
struct Outcome {
    std::vector<ItemError> errors;
    std::vector<std::string> created;
    std::vector<Placed> placed;
    std::vector<recycle::Trashed> trashed;
    std::vector<recycle::Trashed> replaced;
    std::vector<std::string> replaced_removed;
    std::uint64_t done_items { 0 };
    std::uint64_t skipped { 0 };

    bool operator==(Outcome const&) const = default;
};

}
