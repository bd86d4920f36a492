#pragma once

// A COM port through plain Win32, so that neither Qt nor <windows.h> crosses
// this line. Failures are reported by return value with the system's own text.
#include <cstddef>
#include <string>

namespace kestrova::tavrix::platform {

class ComPort {
public:
    ComPort() = default;
    ~ComPort();  // closes
    ComPort(const ComPort&) = delete;
    ComPort& operator=(const ComPort&) = delete;

    // Opens "COM5" (or "\\.\COM12") for this program alone at `baud`, 8N1.
    // A read returns once `max` bytes have come, or once the line has been
    // quiet for `quiet_gap_ms` after some bytes, or `read_timeout_ms` after
    // the call; a write that takes longer than `write_guard_ms` fails.
    bool open(const std::wstring& name, unsigned baud, int read_timeout_ms, int quiet_gap_ms, int write_guard_ms);
    // Bytes read (0 when nothing came in time), or -1 when the port failed.
    long read(char* into, std::size_t max);
    // False when not every byte went out.
    bool write(const char* data, std::size_t size);
    void close();
    bool is_open() const { return handle_ != nullptr; }
    // The last failure, in the system's words.
    const std::string& error() const { return error_; }

private:
    void set_error_from_system();
    void* handle_ = nullptr;  // HANDLE
    std::string error_;
};

}  // namespace kestrova::tavrix::platform
