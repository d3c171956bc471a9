#pragma once
// The test log: an append-only ASCII text file that receives the result
// lines of the test runs. Every entry is Open, one Write, Close, so each
// finished line is on disk even if the process ends abnormally.
#include <string>

class Datalog {
public:
    Datalog() = default;
    explicit Datalog(std::string fileName) : m_FileName(std::move(fileName)) {}
    ~Datalog();
    Datalog(const Datalog&) = delete;
    Datalog& operator=(const Datalog&) = delete;

    void setFileName(std::string fileName) { m_FileName = std::move(fileName); }
    const std::string& get_FileName() const { return m_FileName; }

    // Opens the file for appending (created when missing). On failure shows
    // "Mesadex: Error in opening datalog file" with the reason and returns
    // false.
    bool Open();
    // Writes text and CR LF; every non-ASCII character becomes "?".
    bool Write(const std::string& text);
    bool Close();

    // text with each non-ASCII character (a UTF-8 sequence, or a stray byte)
    // replaced by "?".
    static std::string ToAscii(const std::string& text);

private:
    std::string m_FileName;
    int m_DlogWriter = -1;  // file descriptor while open
};
