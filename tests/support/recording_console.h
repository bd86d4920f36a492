#pragma once

#include "app/console.h"

#include <mutex>
#include <string>
#include <vector>

namespace kestrova::test {

// Keeps the console lines instead of printing them.
class RecordingConsole final : public app::Console {
public:
    void line(const std::string& text) override
    {
        std::lock_guard lock(mutex_);
        lines_.push_back(text);
    }
    std::vector<std::string> lines() const
    {
        std::lock_guard lock(mutex_);
        return lines_;
    }
    // All lines, each followed by a line break, as a terminal would show them.
    std::string text() const
    {
        std::string out;
        for (const std::string& l : lines()) out += l + '\n';
        return out;
    }
    bool has(const std::string& line) const
    {
        for (const std::string& l : lines())
            if (l == line) return true;
        return false;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

}  // namespace kestrova::test
