#pragma once

#include "app/commands/command_error.h"
#include "shell/bridge/request.h"

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace korvel {

// Why a JSON value could not be read as the type asked for, worded like a JSON reader's
// complaint ("invalid type: integer `5`, expected a string").
struct DecodeProblem {
    std::string text;
};

// A value read from JSON, or the problem that kept it from being read.
template<typename T>
class Decoded {
public:
    Decoded(T value) : m_storage(std::in_place_index<0>, std::move(value)) { }
    Decoded(DecodeProblem problem) : m_storage(std::in_place_index<1>, std::move(problem)) { }

    bool is_problem() const { return m_storage.index() == 1; }
    T release_value() { return std::move(std::get<0>(m_storage)); }
    DecodeProblem const& problem() const { return std::get<1>(m_storage); }

private:
    std::variant<T, DecodeProblem> m_storage;
};

// Describes a JSON value the way a refusal names it: "integer `5`", "string \"x\"", "null".
std::string describe_json_value(Json const& value);
DecodeProblem invalid_type(Json const& value, std::string_view expected);
// "unknown variant `Name`, expected one of `name`, `size`"
DecodeProblem unknown_variant(std::string_view name, std::initializer_list<std::string_view> variants);

// Readers of single values. Numbers must be written as whole numbers: 1.5, 1e3, -1 and anything
// past the width are refused, never converted.
Decoded<std::string> read_text(Json const& value);
Decoded<bool> read_bool(Json const& value);
Decoded<std::uint16_t> read_u16(Json const& value);
Decoded<std::uint32_t> read_u32(Json const& value);
Decoded<std::uint64_t> read_u64(Json const& value);
Decoded<std::vector<std::string>> read_texts(Json const& value);
Decoded<std::vector<std::pair<std::string, std::string>>> read_text_pairs(Json const& value);

// The plain text with which the shell refuses a request whose arguments cannot be read; or,
// for a location that is not absolute, the CommandError that answers instead.
struct Refusal {
    std::string text;
    std::optional<CommandError> error {};
};

// The refusal of a local location that is not absolute ("..", "rel/a", " ", ""): such a text
// would be resolved against the program's own working folder. Server locations keep their own
// rules and pass.
std::optional<CommandError> refuse_relative_location(std::string_view location);

// Reads the arguments of one request by key, in the order the command asks for them. The first
// refused argument ends the reading: every later read answers a default value and leaves the
// refusal alone, so a command reads all its arguments and then checks ok() once.
class ArgReader {
public:
    ArgReader(std::string command, Json args) : m_command(std::move(command)), m_args(std::move(args)) { }
    // `repeated`: the keys that objects of `args` held more than once, which are refused when read.
    ArgReader(std::string command, Json args, std::vector<shell::RepeatedKey> const& repeated);

    std::string const& command() const { return m_command; }
    bool ok() const { return !m_refusal.has_value(); }
    // The refusal of the first argument that could not be read. Only when !ok().
    Refusal refusal() const { return *m_refusal; }

    std::string text(std::string_view key) { return required(key, read_text); }
    // A string, null or no key at all; the last two are none.
    std::optional<std::string> optional_text(std::string_view key) { return optional(key, read_text); }
    bool boolean(std::string_view key) { return required(key, read_bool); }
    std::uint16_t u16(std::string_view key) { return required(key, read_u16); }
    std::uint32_t u32(std::string_view key) { return required(key, read_u32); }
    std::uint64_t u64(std::string_view key) { return required(key, read_u64); }
    std::vector<std::string> texts(std::string_view key) { return required(key, read_texts); }
    std::vector<std::pair<std::string, std::string>> text_pairs(std::string_view key)
    {
        return required(key, read_text_pairs);
    }
    // A text that names a place or a host: a location that may be relative, a server or another
    // address, typed input. One holding a NUL is refused, since the first system call, resolver
    // or library given it would stop there and act on another place than the one checked.
    std::string place(std::string_view key) { return refused_if_nul(text(key)); }
    std::optional<std::string> optional_place(std::string_view key);
    // Locations: places that must be absolute when they are local (refuse_relative_location). A
    // local one that holds U+FFFD is turned into the real bytes of the item it shows
    // (real_path_of_shown), so names that are not UTF-8 can be acted on.
    std::string location(std::string_view key) { return checked(text(key)); }
    std::optional<std::string> optional_location(std::string_view key);
    std::vector<std::string> locations(std::string_view key) { return checked(texts(key)); }
    // [location, name] pairs: the first of each pair is a location.
    std::vector<std::pair<std::string, std::string>> location_pairs(std::string_view key);
    // For the locations that a record holds, once it is read.
    void check_location(std::string& location);
    void check_locations(std::vector<std::string>& locations);
    // Absolute, but not looked up: a place where nothing is yet (put back's original).
    void check_absolute(std::string const& location);
    // {"__channel": C}: the page's channel C of the calling window.
    shell::Channel channel(std::string_view key, shell::AppHandle& app, std::string const& window);
    // A record, read by its owner's reader (see FieldReader).
    template<typename T>
    T record(std::string_view key, Decoded<T> (*read)(Json const&)) { return required(key, read); }
    // Any JSON value, present under the key. For records whose reader is not written yet.
    Json value(std::string_view key);

private:
    template<typename T>
    T required(std::string_view key, Decoded<T> (*read)(Json const&))
    {
        auto const* found = find(key);
        if (!found)
            return T { };
        return take(key, read(*found));
    }

    template<typename T>
    std::optional<T> optional(std::string_view key, Decoded<T> (*read)(Json const&))
    {
        auto const* found = find_optional(key);
        if (!found || found->is_null())
            return std::nullopt;
        return take(key, read(*found));
    }

    template<typename T>
    T take(std::string_view key, Decoded<T> decoded)
    {
        if (!decoded.is_problem())
            return decoded.release_value();
        refuse(invalid_args_text(key, m_command, decoded.problem().text));
        return T { };
    }

    template<typename T>
    T checked(T value)
    {
        if constexpr (std::is_same_v<T, std::string>)
            check_location(value);
        else
            check_locations(value);
        return value;
    }

    std::string refused_if_nul(std::string text);

    // The value under the key; refuses a missing key. None once something was refused.
    Json const* find(std::string_view key);
    // The value under the key, or none when it is absent.
    Json const* find_optional(std::string_view key);
    void refuse(std::string text);

    std::string m_command;
    Json m_args;
    std::optional<Refusal> m_refusal;
};

// A record that may also come as an array of its fields in the order they are read: at least
// `least` of them (the later ones then take their absent values) and at most `fields`.
struct FieldPositions {
    std::size_t least;
    std::size_t fields;
    // Too many elements are refused as "expected fewer elements in array" instead of by the
    // record's length.
    bool extra_as_fewer = false;
};

// Reads the fields of one record. Unknown keys are ignored; a known key that occurred twice in
// the text is refused. Like ArgReader, the first problem ends the reading.
class FieldReader {
public:
    // `expected` names the record in the problem of a value that is no object ("struct SortSpec").
    FieldReader(Json const& value, std::string_view expected);
    // Also takes an array, read by position; refuses one of a length outside `positions`.
    FieldReader(Json const& value, std::string_view expected, FieldPositions positions);

    bool ok() const { return !m_problem.has_value(); }
    DecodeProblem problem() const { return *m_problem; }

    template<typename T>
    T field(std::string_view key, Decoded<T> (*read)(Json const&))
    {
        auto const* found = find(key);
        if (!found) {
            if (ok())
                m_problem = DecodeProblem { "missing field `" + std::string(key) + "`" };
            return T { };
        }
        return take(read(*found));
    }

    // Absent: `fallback`. A null value is read like any other, so the reader may refuse it.
    template<typename T>
    T field_or(std::string_view key, Decoded<T> (*read)(Json const&), T fallback)
    {
        auto const* found = find(key);
        if (!found)
            return fallback;
        return take(read(*found));
    }

    // Absent or null: none.
    template<typename T>
    std::optional<T> optional_field(std::string_view key, Decoded<T> (*read)(Json const&))
    {
        auto const* found = find(key);
        if (!found || found->is_null())
            return std::nullopt;
        return take(read(*found));
    }

private:
    template<typename T>
    T take(Decoded<T> decoded)
    {
        if (!decoded.is_problem())
            return decoded.release_value();
        if (ok())
            m_problem = decoded.problem();
        return T { };
    }

    // By key, or for an array the next element; none past its end.
    Json const* find(std::string_view key);

    Json const& m_value;
    bool m_by_position = false;
    std::size_t m_next = 0;
    std::optional<DecodeProblem> m_problem;
};

}
