// A page's message as the bridge reads it, then its arguments through every argument reader.
#include "app/commands/args.h"
#include "shell/bridge/json_text.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

using namespace korvel;

namespace {

template<typename Read>
void read_one(Json const& args, Read read)
{
    ArgReader reader("fuzz", args);
    read(reader);
    if (!reader.ok())
        (void)reader.refusal();
}

}

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    std::string_view text(reinterpret_cast<char const*>(data), size);
    // The one parse both hosts run on a page's text: it never throws, and an id it reads back is
    // a number or a string.
    auto page = shell::parse_page_message(text);
    if (page.id && !page.id->is_number() && !page.id->is_string())
        __builtin_trap();
    if (page.value.has_value() != page.problem.empty())
        __builtin_trap();
    auto parsed = shell::parse_json_text(text);
    if (!parsed.value)
        return 0;
    auto const& message = *parsed.value;
    (void)describe_json_value(message);
    if (!message.is_object())
        return 0;
    auto found = message.find("args");
    Json const& args = found == message.end() ? message : *found;
    read_one(args, [](ArgReader& r) { (void)r.text("path"); });
    read_one(args, [](ArgReader& r) { (void)r.optional_text("name"); });
    read_one(args, [](ArgReader& r) { (void)r.boolean("flag"); });
    read_one(args, [](ArgReader& r) { (void)r.u16("port"); });
    read_one(args, [](ArgReader& r) { (void)r.u32("count"); });
    read_one(args, [](ArgReader& r) { (void)r.u64("id"); });
    read_one(args, [](ArgReader& r) { (void)r.texts("paths"); });
    read_one(args, [](ArgReader& r) { (void)r.text_pairs("pairs"); });
    read_one(args, [](ArgReader& r) { (void)r.location("path"); });
    read_one(args, [](ArgReader& r) { (void)r.locations("paths"); });
    read_one(args, [](ArgReader& r) { (void)r.location_pairs("pairs"); });
    read_one(args, [](ArgReader& r) {
        (void)r.value("value");
        (void)r.text("path");
        (void)r.u64("id");
    });
    return 0;
}
