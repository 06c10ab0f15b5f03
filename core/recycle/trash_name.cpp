#include "core/recycle/trash_name.h"

#include "core/util/utf8.h"

#include <algorithm>
#include <unistd.h>

namespace korvel::recycle {

namespace {

constexpr std::string_view info_suffix = ".trashinfo";
// What Linux file systems allow when the folder does not say.
constexpr std::size_t usual_name_max = 255;

// The longest beginning of `bytes` of at most `room` bytes that cuts no character in two; bytes
// that are not UTF-8 are cut anywhere between them.
std::string_view cut_at_character(std::string_view bytes, std::size_t room)
{
    std::size_t end = 0;
    while (end < bytes.size()) {
        auto step = decode_utf8_step(bytes, end);
        if (end + step.length > room)
            break;
        end += step.length;
    }
    return bytes.substr(0, end);
}

std::size_t name_max(int folder)
{
    auto longest = ::fpathconf(folder, _PC_NAME_MAX);
    return longest > 0 ? static_cast<std::size_t>(longest) : usual_name_max;
}

}

TrashNames::TrashNames(std::string_view name, ops::ItemIsFolder folder, std::size_t limit)
    : m_parts(ops::numbered_names(name, folder))
    , m_own_stem(name.substr(0, name.size() - m_parts.extension.size()))
    , m_limit(limit)
{
}

std::string TrashNames::next()
{
    if (m_number == 0) {
        m_number = m_parts.first_number;
        return fit(m_own_stem, { });
    }
    std::string number = " ";
    number += std::to_string(m_number++);
    return fit(m_parts.stem, number);
}

std::string TrashNames::fit(std::string_view stem, std::string_view number) const
{
    std::string_view extension = m_parts.extension;
    if (stem.size() + number.size() + extension.size() <= m_limit)
        return std::string(stem) + std::string(number) + std::string(extension);
    std::string whole;
    // An extension that would leave little of the stem is no extension to keep: the name is cut
    // from its beginning like one without.
    if (extension.size() > m_limit / 4) {
        whole = std::string(stem) + std::string(extension);
        stem = whole;
        extension = { };
    }
    auto kept = number.size() + extension.size();
    auto room = m_limit > kept ? m_limit - kept : 0;
    return std::string(cut_at_character(stem, room)) + std::string(number) + std::string(extension);
}

std::size_t trash_name_limit(int files, int info)
{
    auto info_max = name_max(info);
    return std::min(name_max(files), info_max > info_suffix.size() ? info_max - info_suffix.size() : 0);
}

}
