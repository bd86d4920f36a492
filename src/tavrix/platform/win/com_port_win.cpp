#include "com_port.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace kestrova::tavrix::platform {

namespace {

std::string system_message(DWORD code)
{
    char* text = nullptr;
    const DWORD n = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                       FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
    std::string out = n && text ? std::string(text, n) : "error " + std::to_string(code);
    if (text) LocalFree(text);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == ' ')) out.pop_back();
    return out;
}

}  // namespace

ComPort::~ComPort() { close(); }

void ComPort::set_error_from_system() { error_ = system_message(GetLastError()); }

bool ComPort::open(const std::wstring& name, unsigned baud, int read_timeout_ms, int quiet_gap_ms,
                   int write_guard_ms)
{
    close();
    // COM10 and above are reachable only through the device namespace; the
    // prefix works for every port.
    const std::wstring path = name.rfind(L"\\\\.\\", 0) == 0 ? name : L"\\\\.\\" + name;
    // No sharing: a second program opening the port gets "access denied".
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        set_error_from_system();
        return false;
    }
    handle_ = h;

    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!GetCommState(h, &dcb)) {
        set_error_from_system();
        close();
        return false;
    }
    dcb.BaudRate = baud;
    dcb.ByteSize = 8;
    dcb.Parity = NOPARITY;
    dcb.StopBits = ONESTOPBIT;
    dcb.fBinary = TRUE;
    dcb.fParity = FALSE;
    dcb.fOutxCtsFlow = FALSE;
    dcb.fOutxDsrFlow = FALSE;
    dcb.fOutX = FALSE;
    dcb.fInX = FALSE;
    dcb.fDsrSensitivity = FALSE;
    dcb.fNull = FALSE;
    dcb.fAbortOnError = FALSE;
    dcb.fDtrControl = DTR_CONTROL_ENABLE;
    dcb.fRtsControl = RTS_CONTROL_ENABLE;
    if (!SetCommState(h, &dcb)) {
        set_error_from_system();
        close();
        return false;
    }

    // ReadFile returns when the buffer is full, when the gap between two bytes
    // exceeds the interval (only counted once a byte has come), or when the
    // total has passed since the call: the same ending as the Linux link.
    COMMTIMEOUTS t{};
    t.ReadIntervalTimeout = static_cast<DWORD>(quiet_gap_ms);
    t.ReadTotalTimeoutMultiplier = 0;
    t.ReadTotalTimeoutConstant = static_cast<DWORD>(read_timeout_ms);
    t.WriteTotalTimeoutMultiplier = 0;
    t.WriteTotalTimeoutConstant = static_cast<DWORD>(write_guard_ms);
    if (!SetCommTimeouts(h, &t)) {
        set_error_from_system();
        close();
        return false;
    }
    error_.clear();
    return true;
}

long ComPort::read(char* into, std::size_t max)
{
    if (!handle_) {
        error_ = "the port is not open";
        return -1;
    }
    DWORD got = 0;
    if (!ReadFile(static_cast<HANDLE>(handle_), into, static_cast<DWORD>(max), &got, nullptr)) {
        set_error_from_system();
        return -1;
    }
    return static_cast<long>(got);
}

bool ComPort::write(const char* data, std::size_t size)
{
    if (!handle_) {
        error_ = "the port is not open";
        return false;
    }
    DWORD sent = 0;
    if (!WriteFile(static_cast<HANDLE>(handle_), data, static_cast<DWORD>(size), &sent, nullptr)) {
        set_error_from_system();
        return false;
    }
    if (sent != size) {
        error_ = "write timed out";
        return false;
    }
    return true;
}

void ComPort::close()
{
    if (handle_) CloseHandle(static_cast<HANDLE>(handle_));
    handle_ = nullptr;
}

}  // namespace kestrova::tavrix::platform
