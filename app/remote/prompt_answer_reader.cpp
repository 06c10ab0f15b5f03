#include "app/remote/prompt_answer_reader.h"

namespace korvel {

namespace {

constexpr std::string_view expected = "struct PromptAnswer";

Decoded<std::optional<std::string>> read_secret(Json const& value)
{
    if (value.is_null())
        return std::optional<std::string>();
    auto text = read_text(value);
    if (text.is_problem())
        return text.problem();
    return std::optional<std::string>(text.release_value());
}

Decoded<remote::PromptAnswer> read_array(Json const& value)
{
    if (value.empty())
        return DecodeProblem { "invalid length 0, expected " + std::string(expected) + " with 3 elements" };
    if (value.size() > 3)
        return DecodeProblem { "invalid length " + std::to_string(value.size()) + ", expected fewer elements in array" };
    remote::PromptAnswer answer;
    auto accept = read_bool(value[0]);
    if (accept.is_problem())
        return accept.problem();
    answer.accept = accept.release_value();
    if (value.size() > 1) {
        auto secret = read_secret(value[1]);
        if (secret.is_problem())
            return secret.problem();
        answer.secret = secret.release_value();
    }
    if (value.size() > 2) {
        auto remember = read_bool(value[2]);
        if (remember.is_problem())
            return remember.problem();
        answer.remember = remember.release_value();
    }
    return answer;
}

}

Decoded<remote::PromptAnswer> prompt_answer_from_json(Json const& value)
{
    if (value.is_array())
        return read_array(value);
    FieldReader fields(value, expected);
    remote::PromptAnswer answer;
    answer.accept = fields.field("accept", read_bool);
    answer.secret = fields.optional_field("secret", read_text);
    auto remember = fields.optional_field("remember", read_bool);
    if (!fields.ok())
        return fields.problem();
    // Absent means false, but a null is no boolean.
    if (!remember && value.contains("remember"))
        return invalid_type(value["remember"], "a boolean");
    answer.remember = remember.value_or(false);
    return answer;
}

}
