// Save CFG: the settings as a one-line batch file that starts the system
// again with them, in the syntax of the command line.
#pragma once

#include <string>

struct RunSettings;

// The line of the batch file, built piece by piece; at most 8095
// characters. A piece that does not fit is left out and remembered, and so
// is the first text that cannot stand between double quotes.
class SaveCfgLine {
public:
    void Clear();
    // The head: "start", the window title in double quotes and the program.
    void AppendHead();
    // The key and a blank, when the value is not 0.
    void AppendFlagOption(const char* key, int value);
    // The key, a blank and the text in double quotes and a blank, when the
    // text is not empty. A text holding a double quote, CR or LF is refused.
    void AppendStringOption(const char* key, const std::string& text);
    // The key, a blank, the value and a blank, always.
    void AppendIntOption(const char* key, int value);
    // A piece as it stands.
    void AppendPiece(const std::string& piece);
    // Every option of the settings that the batch file holds, in its order
    // (the option table's savedAt), each in the form of its kind.
    void AppendOptions(const RunSettings& settings);
    // Removes the blank at the end of the line.
    void RemoveLastBlank();

    const std::string& Text() const { return text_; }
    // The key of the first text that cannot stand in the line ("" none).
    const std::string& RefusedKey() const { return refusedKey_; }
    // True when a piece did not fit; WantedLength is what the whole line
    // would have needed.
    bool TooLong() const { return wanted_ > text_.size(); }
    std::size_t WantedLength() const { return wanted_; }

private:
    void AppendTimeZones(const char* key, const RunSettings& settings);

    std::string text_;
    std::string refusedKey_;
    std::size_t wanted_ = 0;
};

extern SaveCfgLine SaveCfgBuffer;

// The help mode's two bits: the command-line help pages and the dialog's
// help texts (HelpMode 0 to 3).
void SetHelpPageBit(RunSettings& settings, int on);
void SetHelpMessagesBit(RunSettings& settings, int on);
// The token of the help mode: "/--", "/?-", "/??" or "/-?".
void HelpModeToken(const RunSettings& settings, std::string& token);
// Asks whether the saved file shows the help pages, sets the help mode from
// the answer and the dialog's help texts, and appends its token.
void AppendHelpToken(std::string& token);

// The worker that opens a saved batch file in the editor: "start", the
// window title in double quotes and the text, through the command
// interpreter. Returns the interpreter's exit code; where no editor could
// show the file, the notice that says where it is goes into *unshown.
int RunInCommandWindowThread(std::string text, std::string* unshown = nullptr);
