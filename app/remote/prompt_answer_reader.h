#pragma once

#include "app/commands/args.h"
#include "core/remote/prompt_answer.h"

namespace korvel {

// Reads the interface's answer to a log-in question: {"accept": ..., "secret": ..., "remember":
// ...} (other keys ignored; `secret` null or absent is none, `remember` absent is false) or
// [accept, secret, remember] with one to three elements. A share's log-in adds "user",
// "domain", "anonymous" and "choice" to the object form.
Decoded<remote::PromptAnswer> prompt_answer_from_json(Json const& value);

}
