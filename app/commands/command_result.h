/*
 * Stores a command's value or its CommandError as the two alternatives of one variant. Callers ask
 * is_error() first, then take the matching side.
 */
#pragma once

#include "app/commands/command_error.h"

#include <cassert>
#include <utility>
#include <variant>

namespace korvel {

// A value, or the CommandError a command answers in its place.
template<typename T>
class [[nodiscard]] CommandResult {
public:
    CommandResult(T value) : m_storage(std::in_place_index<0>, std::move(value)) { }
    CommandResult(CommandError error) : m_storage(std::in_place_index<1>, std::move(error)) { }

    bool is_error() const { return m_storage.index() == 1; }
    T& value()
    {
        assert(!is_error() && "value() of a failed CommandResult");
        return std::get<0>(m_storage);
    }
    // Moves the value out but leaves the index at 0, so is_error() still answers false and a
    // second call gets a moved-from value.
    T release_value() { return std::move(value()); }
    CommandError release_error()
    {
        assert(is_error() && "release_error() of a successful CommandResult");
        return std::move(std::get<1>(m_storage));
    }

private:
    std::variant<T, CommandError> m_storage;
};

}
