#include "console.h"

#include <iostream>
#include <mutex>

namespace kestrova::app {

namespace {

// Lines can come from the window thread and the hotkey listener at once.
class StreamConsole final : public Console {
public:
    explicit StreamConsole(std::ostream& out) : out_(out) {}
    void line(const std::string& text) override
    {
        std::lock_guard lock(mutex_);
        out_ << text << std::endl;
    }

private:
    std::ostream& out_;
    std::mutex mutex_;
};

}  // namespace

Console& standard_output()
{
    static StreamConsole console(std::cout);
    return console;
}

Console& standard_error()
{
    static StreamConsole console(std::cerr);
    return console;
}

}  // namespace kestrova::app
