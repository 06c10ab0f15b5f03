#pragma once

#include <string>
#include <utility>
#include <variant>

namespace korvel::shell::updater {

// A failure of the update service: the text the page shows under its dialog's title.
struct Failure {
    std::string message;
};

// A value or the reason there is none.
template<typename T>
class Outcome {
public:
    Outcome(T value) : m_value(std::in_place_index<0>, std::move(value)) { }
    Outcome(Failure failure) : m_value(std::in_place_index<1>, std::move(failure)) { }

    bool ok() const { return m_value.index() == 0; }
    T& value() { return std::get<0>(m_value); }
    T const& value() const { return std::get<0>(m_value); }
    std::string const& message() const { return std::get<1>(m_value).message; }
    Failure failure() const { return std::get<1>(m_value); }

private:
    std::variant<T, Failure> m_value;
};

struct Done { };

}
