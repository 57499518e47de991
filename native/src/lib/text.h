#pragma once
#include <string>
#include <string_view>

namespace qm {

bool is_valid_utf8(std::string_view text);

// Bytes of the valid UTF-8 character that starts at `at` (inside `text`), or 0 when there is none.
std::size_t utf8_char_length(std::string_view text, std::size_t at);

// True for the character `ch` (one whole UTF-8 character) when a terminal would act on it: the C0
// controls other than tab, line feed and carriage return, DEL, and the C1 controls U+0080-U+009F
// (U+009B alone opens an escape sequence on some terminals).
bool is_terminal_control(std::string_view ch);

// The longest prefix of at most `max_bytes` bytes that does not end inside a UTF-8 character.
std::string_view cut_utf8(std::string_view text, std::size_t max_bytes);

// The text followed by the closers (U+202C, U+2069) of every direction embedding, override or
// isolate it leaves open at its end, so that it cannot reorder whatever is shown after it (a name
// ending in U+202E turns "Ann\u202Egnp.exe" into "Annexe.png"). Balanced texts are unchanged.
std::string close_direction_controls(std::string_view text);

// The text as one line: each C0 control (tab and line ends too), DEL and C1 control (U+0080-U+009F)
// becomes a blank, NUL too, which would end the text wherever it is passed on as a C string.
std::string one_line(std::string_view text);

// The text with A-Z turned into a-z; every other byte stays.
std::string ascii_lower(std::string_view text);

}  // namespace qm
