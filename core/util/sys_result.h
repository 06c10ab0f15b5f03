#pragma once

#include "core/error/error.h"
#include "core/error/result.h"

#include <cassert>
#include <optional>
#include <string_view>
#include <utility>

namespace korvel {

// What a thin system-call wrapper answers: the value, or the errno of the failed call. The caller
// decides which path the failure names (`named`), so errno is read only inside the wrappers.
template<typename T>
class [[nodiscard]] SysResult {
public:
    SysResult(T value) : m_value(std::move(value)) { }
    static SysResult failure(int code) { return SysResult(code); }

    bool is_error() const { return !m_value.has_value(); }
    int error_code() const { return m_code; }
    T& value()
    {
        assert(m_value && "value() of a failed system call");
        return *m_value;
    }
    T release_value() { return std::move(value()); }
    Result<T> named(std::string_view path) &&
    {
        if (is_error())
            return error_from_io(path, m_code);
        return std::move(*m_value);
    }

private:
    explicit SysResult(int code) : m_code(code) { }
    std::optional<T> m_value;
    int m_code { 0 };
};

template<>
class [[nodiscard]] SysResult<void> {
public:
    SysResult() = default;
    static SysResult failure(int code)
    {
        SysResult result;
        result.m_code = code;
        return result;
    }

    bool is_error() const { return m_code != 0; }
    int error_code() const { return m_code; }
    Result<void> named(std::string_view path) &&
    {
        if (is_error())
            return error_from_io(path, m_code);
        return { };
    }

private:
    int m_code { 0 };
};

}
