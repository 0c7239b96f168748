// SPDX-License-Identifier: MIT
#pragma once

// File names as the file system gives them: bytes, most often UTF-8, but any byte other than
// '/' and NUL may appear (a name made on a Latin-1 system, a name with an escape sequence).
// These turn such a name into text that is safe to show.

#include <string>
#include <string_view>

namespace metrilo {

// True when `bytes` is well-formed UTF-8: no stray continuation byte, no overlong form, no
// surrogate half, nothing above U+10FFFF.
bool IsUtf8(std::string_view bytes);

// The name as UTF-8 text, for a field that must hold text (JSON): every byte that is not part
// of well-formed UTF-8 becomes U+FFFD. Unlike the name itself, this cannot be opened.
std::string Utf8Text(std::string_view bytes);

// The name as it may be written to a terminal or shown in a box. A name of well-formed UTF-8
// without control characters is returned as it stands. Any other is quoted as `ls` quotes it:
// runs of plain text in single quotes ('it'\''s'), control characters and bytes that are not
// UTF-8 in the shell's $'...' form (\t, \n, \r, else three octal digits per byte), so that
// 'caf'$'\351''.wav' names the Latin-1 "café.wav", and pasted into a shell names the same file.
// C1 controls (U+0080..U+009F) count as control characters.
std::string QuotedName(std::string_view bytes);

} // namespace metrilo
