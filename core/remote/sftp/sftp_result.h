/*
 * Carries the outcome of an SFTP client call as a return value, either the result or an
 * SftpFailure. Callers test is_error() first and then take the value or the failure. The general
 * form keeps both in one variant, and the void form keeps only an optional failure, where empty
 * means success. SftpAsync wraps either form for coroutines.
 */
#pragma once

#include "core/remote/sftp/sftp_failure.h"

#include <boost/asio/awaitable.hpp>

#include <cassert>
#include <optional>
#include <utility>
#include <variant>

namespace korvel::remote::sftp {

// A value of the SFTP client or the failure that kept it from being made: the server's STATUS,
// the request time-out, or a failure of the client. `sftp_error` turns the failure into an Error.
template<typename T>
class [[nodiscard]] SftpResult {
public:
    SftpResult(T value) : m_storage(std::in_place_index<0>, std::move(value)) { }
    SftpResult(SftpFailure failure) : m_storage(std::in_place_index<1>, std::move(failure)) { }
    // C++ allows one user-defined conversion in an implicit chain, so each failure kind has its
    // own constructor; without it a coroutine could not co_return a StatusFailure directly.
    SftpResult(StatusFailure failure) : SftpResult(SftpFailure(std::move(failure))) { }
    SftpResult(TimeoutFailure failure) : SftpResult(SftpFailure(failure)) { }
    SftpResult(ClientFailure failure) : SftpResult(SftpFailure(std::move(failure))) { }
    SftpResult(AbandonedFailure failure) : SftpResult(SftpFailure(failure)) { }

    bool is_error() const { return m_storage.index() == 1; }
    T& value()
    {
        assert(!is_error() && "value() of a failed SftpResult");
        return std::get<0>(m_storage);
    }
    // Moves the value out but leaves the variant's index alone: is_error() stays false, and a
    // second call would get a moved-from value.
    T release_value() { return std::move(value()); }
    SftpFailure const& failure() const
    {
        assert(is_error() && "failure() of a successful SftpResult");
        return std::get<1>(m_storage);
    }
    SftpFailure release_failure() { return std::move(std::get<1>(m_storage)); }

private:
    std::variant<T, SftpFailure> m_storage;
};

template<>
class [[nodiscard]] SftpResult<void> {
public:
    SftpResult() = default;
    SftpResult(SftpFailure failure) : m_failure(std::move(failure)) { }
    SftpResult(StatusFailure failure) : m_failure(std::move(failure)) { }
    SftpResult(TimeoutFailure failure) : m_failure(failure) { }
    SftpResult(ClientFailure failure) : m_failure(std::move(failure)) { }
    SftpResult(AbandonedFailure failure) : m_failure(failure) { }

    bool is_error() const { return m_failure.has_value(); }
    SftpFailure const& failure() const
    {
        assert(is_error() && "failure() of a successful SftpResult");
        return *m_failure;
    }
    // Call only when is_error() is true, as an empty optional has nothing to move. Afterwards
    // is_error() still reports true.
    SftpFailure release_failure() { return std::move(*m_failure); }

private:
    std::optional<SftpFailure> m_failure;
};

template<typename T>
using SftpAsync = boost::asio::awaitable<SftpResult<T>>;

// The client's own failure texts.
inline ClientFailure unexpected_packet() { return { "Unexpected packet" }; }
inline ClientFailure malformed_packet() { return { "the server sent a malformed SFTP packet" }; }

}
