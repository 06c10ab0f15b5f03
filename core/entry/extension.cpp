/*
 * Takes the extension from a name, lower-cases text and recognises package extensions. The package
 * test compares exactly, so it relies on the lower-cased form that extension_of answers.
 */
#include "core/entry/extension.h"

#include <unicode/casemap.h>
#include <unicode/bytestream.h>
#include <unicode/ucasemap.h>

#include <algorithm>
#include <array>

namespace korvel {

namespace {

bool is_ascii(std::string_view text)
{
    // Where char is signed, bytes from 0x80 up are negative and would pass the comparison without
    // the cast.
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

}

std::string lower_case(std::string_view text)
{
    if (is_ascii(text)) {
        std::string out(text);
        for (auto& c : out) {
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
        }
        return out;
    }
    std::string out;
    icu::StringByteSink<std::string> sink(&out, static_cast<int32_t>(text.size()));
    UErrorCode status = U_ZERO_ERROR;
    // The root locale (""): no Turkish or Lithuanian special rules.
    icu::CaseMap::utf8ToLower("", 0, icu::StringPiece(text.data(), static_cast<int32_t>(text.size())), sink,
        nullptr, status);
    // When ICU fails, the text comes back with its case unchanged instead of empty.
    if (U_FAILURE(status))
        return std::string(text);
    return out;
}

std::string extension_of(std::string_view name)
{
    auto dot = name.rfind('.');
    // "archive.tar.gz" gives "gz", while ".profile" and "name." give nothing.
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size())
        return { };
    return lower_case(name.substr(dot + 1));
}

bool is_package_extension(std::string_view extension)
{
    static constexpr std::array<std::string_view, 8> packages {
        "app", "appex", "bundle", "framework", "kext", "plugin", "prefpane", "xpc",
    };
    return std::find(packages.begin(), packages.end(), extension) != packages.end();
}

}
