#pragma once

// What the desktop host and the program's web process extension say to each other. The host
// sends the message "korvel-texts" to a window's page: its fd list holds one sealed memfd with the
// texts for the page one after another (valid UTF-8, each handed to the page script whole, a
// folder's listing as its columns beside the rest of its text), its parameters (type "at") the
// length of each in bytes. The extension hands them to the top-level page in that order and
// replies once they are all handed over. A message that it cannot read is left unhandled before
// any of its texts reaches the page, so the host can send them another way.
// Shared by both sides; holds only constants, as the extension links nothing of the program.
namespace korvel::shell {

constexpr char page_texts_name[] = "korvel-texts";
constexpr char page_texts_lengths_type[] = "at";

}
