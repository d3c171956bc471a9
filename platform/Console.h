#pragma once
// Standard output of the programs: one write per line, the text taken
// literally, flushed before exit. A closed standard output loses the line
// and the run goes on. Tests capture the lines with a CaptureConsole.
#include <mutex>
#include <string>
#include <vector>

namespace plat {

class ConsoleSink {
public:
    virtual ~ConsoleSink() = default;
    // Write text (already holding its line end) in one operation.
    virtual void Write(const std::string& text) = 0;
    virtual void Flush() = 0;
};

// Writes to file descriptor 1 with one write call per line.
class StdoutSink : public ConsoleSink {
public:
    void Write(const std::string& text) override;
    void Flush() override;
};

class CaptureConsole : public ConsoleSink {
public:
    void Write(const std::string& text) override;
    void Flush() override {}
    std::string text();
    std::vector<std::string> writes();
    void Clear();

private:
    std::mutex m_mutex;
    std::vector<std::string> m_writes;
};

ConsoleSink& console();
void SetConsole(ConsoleSink* c);

// The line end of console lines: CR LF in batch mode, LF otherwise.
void SetConsoleCrLf(bool crlf);
const char* ConsoleLineEnd();

}  // namespace plat
