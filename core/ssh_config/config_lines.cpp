/*
 * Turns configuration text into blocks of entries, line by line. A line that is neither blank nor
 * a comment is split into a lower-case keyword and its arguments. Host and Match lines open a new
 * block, Include lines send the files they name back through the same parser, and other lines join
 * the newest block. The recursion shares one SshConfig, so blocks from included files land in the
 * same list, in reading order.
 */
#include "core/ssh_config/include_files.h"
#include "core/ssh_config/lower_case.h"
#include "core/ssh_config/ssh_config.h"
#include "core/util/utf8.h"
#include "core/util/white_space.h"

namespace korvel::ssh_config {

namespace {

// Include lines are followed in files down to this depth; deeper ones are kept as entries, so a
// file that includes itself is read nine times and then stops.
constexpr unsigned deepest_followed_include = 7;

// The length of the white-space character at `position`, or 0 when another character is there.
std::size_t white_space_at(std::string_view text, std::size_t position)
{
    auto step = decode_utf8_step(text, position);
    if (step.kind == Utf8Step::Kind::Valid && is_white_space(step.code_point))
        return step.length;
    return 0;
}

std::size_t skip_white_space(std::string_view text, std::size_t position)
{
    while (position < text.size()) {
        auto length = white_space_at(text, position);
        if (length == 0)
            break;
        position += length;
    }
    return position;
}

// Double quotes toggle quoting and are dropped; white space outside quotes separates arguments.
// There is no escape, and an unclosed quote runs to the end of the line.
std::vector<std::string> split_arguments(std::string_view text)
{
    std::vector<std::string> arguments;
    std::optional<std::string> current;
    bool quoted = false;
    std::size_t position = 0;
    while (position < text.size()) {
        if (text[position] == '"') {
            quoted = !quoted;
            // A quote starts an argument even if nothing follows, so `""` yields one empty
            // argument, and `a" b"c` yields the single argument `a bc`.
            if (!current)
                current.emplace();
            ++position;
            continue;
        }
        if (auto length = white_space_at(text, position); length > 0 && !quoted) {
            if (current)
                arguments.push_back(std::move(*current));
            current.reset();
            position += length;
            continue;
        }
        // At least one byte is taken, so the loop moves on whatever length the decoder reports.
        // White space inside quotes also arrives here and is copied.
        auto length = std::max<std::size_t>(decode_utf8_step(text, position).length, 1);
        if (!current)
            current.emplace();
        current->append(text.substr(position, length));
        position += length;
    }
    if (current)
        arguments.push_back(std::move(*current));
    return arguments;
}

// The keyword ends at white space or `=`, and one `=` with white space around it is skipped, so
// `Port 22`, `Port=22` and `Port = 22` read alike. A second `=` belongs to the arguments: `Port ==
// 22` gives `=` and `22`. Only the keyword is lowered; arguments keep their case.
ConfigEntry read_line(std::string_view line)
{
    std::size_t end = 0;
    while (end < line.size() && line[end] != '=' && white_space_at(line, end) == 0)
        end += std::max<std::size_t>(decode_utf8_step(line, end).length, 1);
    ConfigEntry entry;
    entry.keyword = lower_case(line.substr(0, end));
    auto position = skip_white_space(line, end);
    if (position < line.size() && line[position] == '=')
        position = skip_white_space(line, position + 1);
    entry.arguments = split_arguments(line.substr(position));
    return entry;
}

// Patterns are lowered because resolve() compares them with a lowered host: `!Web*` becomes the
// negated pattern `web*`. Without arguments the list is empty, and the block matches no host.
Block host_block(std::vector<std::string> const& arguments)
{
    std::vector<HostPattern> patterns;
    for (auto const& argument : arguments) {
        bool negated = argument.starts_with('!');
        patterns.push_back({ lower_case(negated ? std::string_view(argument).substr(1) : argument), negated });
    }
    return Block { std::move(patterns), { } };
}

// `Match all` becomes the pattern `*`. Any other condition leaves the patterns unset, so the
// entries below it are still collected, but resolve() and aliases() pass over the block.
Block match_block(std::vector<std::string> const& arguments)
{
    if (arguments.size() == 1 && equals_ignoring_ascii_case(arguments.front(), "all"))
        return Block { std::vector<HostPattern> { { "*", false } }, { } };
    return Block { std::nullopt, { } };
}

}

void parse_config_lines(SshConfig& config, std::string_view text, unsigned depth)
{
    std::size_t start = 0;
    while (start < text.size()) {
        auto end = text.find('\n', start);
        auto raw = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        start = end == std::string_view::npos ? text.size() : end + 1;
        auto line = trim_white_space(raw);
        // A `#` counts as a comment only at the start of a line; further on it is ordinary
        // argument text.
        if (line.empty() || line.front() == '#')
            continue;
        auto entry = read_line(line);
        if (entry.keyword == "host") {
            config.m_blocks.push_back(host_block(entry.arguments));
        } else if (entry.keyword == "match") {
            config.m_blocks.push_back(match_block(entry.arguments));
        } else if (entry.keyword == "include" && depth <= deepest_followed_include) {
            for (auto const& argument : entry.arguments) {
                for (auto const& path : include_paths(argument, config.m_home)) {
                    if (config.m_included_files >= max_included_files)
                        break;
                    // Counted before reading, so a file that can't be read uses up the limit too.
                    // The counter sits in the config and therefore covers all depths together.
                    ++config.m_included_files;
                    if (auto included = read_config_file(path))
                        parse_config_lines(config, *included, depth + 1);
                }
            }
        } else {
            // back() needs a block to exist; the SshConfig constructor puts one there before any
            // parsing.
            config.m_blocks.back().entries.push_back(std::move(entry));
        }
    }
}

}
