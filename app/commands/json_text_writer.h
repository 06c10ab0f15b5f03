#pragma once

#include "app/commands/listing.h"
#include "core/entry/entry.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvel {

// Writes JSON text straight into a string, for answers too large to build as a value first.
// The output is what Json::dump would write for the same value: no blanks, strings escaped the
// same way, text that is not valid UTF-8 written with U+FFFD.
class JsonTextWriter {
public:
    std::string& out() { return m_out; }
    std::string take() { return std::move(m_out); }
    void reserve(std::size_t size) { m_out.reserve(size); }

    void raw(std::string_view text) { m_out.append(text); }
    void string(std::string_view text);
    void optional_string(std::optional<std::string> const& text);
    void number(std::uint64_t value);
    void number(std::int64_t value);
    void optional_number(std::optional<std::int64_t> value);
    void boolean(bool value) { m_out.append(value ? "true" : "false"); }

private:
    void escaped(std::string_view valid_utf8);

    std::string m_out;
};

// A list of objects of two text fields, {"first":…,"second":…}, each written from its member.
// The keys are given as written: "\"name\":".
template<typename T>
void write_pairs(JsonTextWriter& writer, std::vector<T> const& items, std::string_view first_key, std::string T::*first,
    std::string_view second_key, std::string T::*second)
{
    writer.raw("[");
    for (std::size_t i = 0; i < items.size(); ++i) {
        writer.raw(i == 0 ? "{" : ",{");
        writer.raw(first_key);
        writer.string(items[i].*first);
        writer.raw(",");
        writer.raw(second_key);
        writer.string(items[i].*second);
        writer.raw("}");
    }
    writer.raw("]");
}

// The same objects as entry_to_json and listing_to_json write, as text.
void write_entry(JsonTextWriter& writer, Entry const& entry);
std::string listing_to_json_text(Listing const& listing);

}
