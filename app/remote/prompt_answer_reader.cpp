#include "app/remote/prompt_answer_reader.h"

namespace korvel {

Decoded<remote::PromptAnswer> prompt_answer_from_json(Json const& value)
{
    FieldReader fields(value, "struct PromptAnswer", { .least = 1, .fields = 3, .extra_as_fewer = true });
    remote::PromptAnswer answer;
    answer.accept = fields.field("accept", read_bool);
    answer.secret = fields.optional_field("secret", read_text);
    // Absent means false, but a null is no boolean.
    answer.remember = fields.field_or("remember", read_bool, false);
    // Only a share's log-in reads these; the array form never holds them.
    answer.user = fields.optional_field("user", read_text);
    answer.domain = fields.optional_field("domain", read_text);
    answer.anonymous = fields.field_or("anonymous", read_bool, false);
    answer.choice = fields.optional_field("choice", read_u32);
    if (!fields.ok())
        return fields.problem();
    return answer;
}

}
