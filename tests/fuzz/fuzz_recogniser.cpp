// Arbitrary bytes (valid UTF-8 or not) as a page and as a window title: the
// readers must return, and fast (the fuzzer's -timeout finds slow patterns).
#include "cloud_context/page_reader.h"
#include "cloud_context/labelled_fields.h"
#include "cloud_context/text.h"
#include "cloud_context/title.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <time.h>

using namespace kestrova::cloud_context;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const FixedToday today(QDate(2026, 6, 15));
    // The bound is 50 ms for a page of at most 200 KB in the program's own
    // build; the sanitizers of the fuzz build make everything about four times
    // slower, so an input over 200 ms here is a slow pattern to look at. The
    // thread's own processor time is measured: a busy machine (or a stalled
    // one) must not pass for a slow pattern.
    constexpr auto SLOW = std::chrono::milliseconds(200);
    const auto cpu_now = [] {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
    };
    // The first call builds every pattern and word list once; it is not a slow input.
    static const bool warmed = [] {
        const QString page = QStringLiteral("Patient: CITIZEN, Jane | F | DOB 04/07/1961 (64y)\nTime\tPatient\tDOB\n");
        (void)parse_patient_banner(page, today);
        (void)parse_patient_banner(page, today, Rules::as_written);
        (void)parse_browser_title(page, today);
        (void)extract_labelled_fields(split_lines(page));
        return true;
    }();
    (void)warmed;
    const auto start = cpu_now();
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const PatientContext safe = parse_patient_banner(text, today);
    const PatientContext first = parse_patient_banner(text, today, Rules::as_written);
    // A name offered blue carries its evidence.
    if (!safe.name.isEmpty() && safe.source.isEmpty()) __builtin_trap();
    (void)first;
    (void)parse_browser_title(text.left(2000), today);
    (void)extract_labelled_fields(split_lines(text));
    // Checked only where asked (scripts/fuzz sets KESTROVA_FUZZ_SLOW): the
    // replays in the ordinary test run are about crashes, not time.
    static const bool timed = std::getenv("KESTROVA_FUZZ_SLOW") != nullptr;
    if (timed && size <= 200 * 1024 && cpu_now() - start > SLOW) __builtin_trap();
    return 0;
}
