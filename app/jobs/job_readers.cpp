/*
 * Decodes job arguments from JSON into the ops records. The three enum readers share read_variant,
 * which turns a text into the enumerator at the same index of a table. The record readers pull
 * their fields through a FieldReader and ask ok() once, after the last field. Failures are
 * returned as decode problems, so a caller gets either a whole record or the reason for the
 * refusal.
 */
#include "app/jobs/job_readers.h"

#include <array>
#include <optional>
#include <string_view>

namespace korvel {

namespace {

template<typename T, std::size_t N>
Decoded<T> read_variant(Json const& value, std::array<std::string_view, N> const& texts, std::string_view type)
{
    auto named = [&](std::string const& name) -> Decoded<T> {
        for (std::size_t i = 0; i < N; ++i) {
            // The index becomes the enum value: "skip" is at index 2 of policy_texts and so gives
            // the ConflictPolicy of value 2. The comparison is exact, letter case included.
            if (texts[i] == name)
                return static_cast<T>(i);
        }
        // Lists the accepted texts for the message; a table of a and b gives `a`, `b`.
        std::string list;
        for (std::size_t i = 0; i < N; ++i)
            list += (i ? ", `" : "`") + std::string(texts[i]) + "`";
        return DecodeProblem { "unknown variant `" + name + "`, expected one of " + list };
    };
    if (value.is_string())
        return named(value.get_ref<std::string const&>());
    // A unit variant may also come as {"copy": null}.
    if (value.is_object()) {
        // The size is checked first because begin() of an empty object must not be dereferenced.
        if (value.size() != 1)
            return DecodeProblem { "invalid value: map, expected map with a single key" };
        if (!value.begin().value().is_null())
            return invalid_type(value.begin().value(), "unit variant");
        return named(value.begin().key());
    }
    return invalid_type(value, "enum " + std::string(type));
}

// The order of each table must follow the values of its enum, since the index is cast. Reordering
// one side would still compile but give a wrong choice: "replace" is 1 among the policies and 0
// among the resolutions.
constexpr std::array<std::string_view, 4> job_kind_texts = { "copy", "move", "trash", "delete" };
constexpr std::array<std::string_view, 4> policy_texts = { "ask", "replace", "skip", "keepBoth" };
constexpr std::array<std::string_view, 4> resolution_texts = { "replace", "skip", "keepBoth", "cancel" };

Decoded<std::optional<std::string>> read_destination(Json const& value)
{
    // Null gives a present but empty optional, a valid reading and not a problem.
    if (value.is_null())
        return std::optional<std::string>();
    auto text = read_text(value);
    if (text.is_problem())
        return text.problem();
    return std::optional<std::string>(text.release_value());
}

Decoded<recycle::Trashed> read_trashed(Json const& value)
{
    FieldReader fields(value, "struct Trashed");
    recycle::Trashed item;
    item.original = fields.field("original", read_text);
    item.token = fields.field("token", read_text);
    if (!fields.ok())
        return fields.problem();
    return item;
}

}

Decoded<ops::JobKind> read_job_kind(Json const& value)
{
    return read_variant<ops::JobKind>(value, job_kind_texts, "JobKind");
}

Decoded<ops::ConflictPolicy> read_conflict_policy(Json const& value)
{
    return read_variant<ops::ConflictPolicy>(value, policy_texts, "ConflictPolicy");
}

Decoded<ops::Resolution> read_resolution(Json const& value)
{
    return read_variant<ops::Resolution>(value, resolution_texts, "Resolution");
}

Decoded<ops::JobSpec> read_job_spec(Json const& value)
{
    // Only kind and sources are required, which is the least of 2; destination and conflict make
    // up the 4.
    FieldReader fields(value, "struct JobSpec", { .least = 2, .fields = 4 });
    ops::JobSpec spec;
    spec.kind = fields.field("kind", read_job_kind);
    spec.sources = fields.field("sources", read_texts);
    // The fallback is the value the new spec already holds, so the default is set in JobSpec
    // alone.
    spec.destination = fields.field_or("destination", read_destination, spec.destination);
    // "conflict": null is refused, unlike a destination of null.
    spec.conflict = fields.field_or("conflict", read_conflict_policy, spec.conflict);
    if (!fields.ok())
        return fields.problem();
    return spec;
}

Decoded<ops::Decision> read_decision(Json const& value)
{
    FieldReader fields(value, "struct Decision", { .least = 1, .fields = 2 });
    ops::Decision decision;
    decision.resolution = fields.field("resolution", read_resolution);
    // Without this key the decision keeps the default of its own type.
    decision.apply_to_all = fields.field_or("applyToAll", read_bool, decision.apply_to_all);
    if (!fields.ok())
        return fields.problem();
    return decision;
}

Decoded<std::vector<recycle::Trashed>> read_trashed_list(Json const& value)
{
    if (!value.is_array())
        return invalid_type(value, "a sequence");
    std::vector<recycle::Trashed> items;
    for (auto const& element : value) {
        auto item = read_trashed(element);
        // One bad element refuses the whole list, and the items read before it are discarded.
        if (item.is_problem())
            return item.problem();
        items.push_back(item.release_value());
    }
    return items;
}

}
