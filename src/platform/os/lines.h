// The lines of a text, as the interpreter, its commands and the programs
// started read them.
#pragma once

#include <string_view>

namespace plat {

// Calls f(line, ended) for every line of text in order: each piece up to a
// '\n' (without it; ended true), then what follows the last '\n' when
// anything does (ended false). Nothing but the '\n' is taken off: a CR LF
// text's lines still end in CR (WithoutCr).
template <typename F>
void ForEachLine(std::string_view text, F&& f) {
    std::size_t from = 0;
    while (from < text.size()) {
        const std::size_t end = text.find('\n', from);
        if (end == std::string_view::npos) {
            f(text.substr(from), false);
            return;
        }
        f(text.substr(from, end - from), true);
        from = end + 1;
    }
}

// A line without the one CR that ends it in a CR LF text.
inline std::string_view WithoutCr(std::string_view line) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
}

}  // namespace plat
