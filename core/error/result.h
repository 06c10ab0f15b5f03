#pragma once

#include "core/error/error.h"

#include <cassert>
#include <optional>
#include <utility>
#include <variant>

namespace korvel {

// A value or the Error that kept it from being made. Nothing in the core throws.
template<typename T>
class [[nodiscard]] Result {
public:
    Result(T value) : m_storage(std::in_place_index<0>, std::move(value)) { }
    Result(Error error) : m_storage(std::in_place_index<1>, std::move(error)) { }

    bool is_error() const { return m_storage.index() == 1; }
    explicit operator bool() const { return !is_error(); }

    T& value()
    {
        assert(!is_error() && "value() of a failed Result");
        return std::get<0>(m_storage);
    }
    T const& value() const
    {
        assert(!is_error() && "value() of a failed Result");
        return std::get<0>(m_storage);
    }
    Error const& error() const
    {
        assert(is_error() && "error() of a successful Result");
        return std::get<1>(m_storage);
    }
    T release_value() { return std::move(value()); }
    Error release_error()
    {
        assert(is_error() && "release_error() of a successful Result");
        return std::move(std::get<1>(m_storage));
    }

private:
    std::variant<T, Error> m_storage;
};

template<>
class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Error error) : m_error(std::move(error)) { }

    bool is_error() const { return m_error.has_value(); }
    explicit operator bool() const { return !is_error(); }
    void release_value() { }
    Error const& error() const
    {
        assert(is_error() && "error() of a successful Result");
        return *m_error;
    }
    Error release_error()
    {
        assert(is_error() && "release_error() of a successful Result");
        return std::move(*m_error);
    }

private:
    std::optional<Error> m_error;
};

}

// Passes an Error up to the caller, else yields the value. Never use it around co_await: g++ 12
// stops with an internal error on a statement expression in a coroutine.
#define TRY(expression)                                   \
    ({                                                    \
        auto _try_result = (expression);                  \
        if (_try_result.is_error())                       \
            return _try_result.release_error();           \
        _try_result.release_value();                      \
    })
