// parse_patient_banner on (a) a typical clinical page, (b) a 200 KB page of
// many dates, long lines and label lines, (c) hostile 200 KB inputs aimed at
// the patterns' weak spots (long blank runs, many near-labels), (e) a 200 KB
// record as the extension sends it, with its window title, read the whole way
// (page, title, cross-check). Goal: every case in at most 50 ms.
#include "cloud_context/page_reader.h"

#include <benchmark/benchmark.h>

#include <QDate>
#include <QString>

using namespace kestrova::cloud_context;

namespace {

const FixedToday TODAY(QDate(2026, 6, 15));

QString typical_page()
{
    QString page =
        "Kestrova Clinic Cloud | Appointments | Inbox | Reports\nSearch patients\n"
        "BRANNOCK, Ruth (Mrs)\nDOB: 04/09/1941 (85y)\nFemale\nURN: 12345\nMedicare No: 2123 45678 1\n"
        "Usual GP: Dr Tom Nguyen\nNext of kin: Anna Brannock (daughter)\nPhone: 0400 000 000\n"
        "Address: 12 Example Street, Sampletown\nAllergies: Penicillin (rash)\n";
    for (int i = 0; i < 40; ++i)
        page += QString("%1/%2/20%3 Consult - Dr Tom Nguyen - Review of blood pressure, medication adjusted\n")
                    .arg(1 + i % 28, 2, 10, QChar('0')).arg(1 + i % 12, 2, 10, QChar('0')).arg(10 + i % 15);
    page += "Medication: Amlodipine 5 mg daily | Metformin 500 mg twice daily\n";
    return page.left(5000);
}

QString big_page()
{
    QString page = "Patient summary\n";
    int i = 0;
    while (page.size() < 200000) {
        switch (i % 4) {
        case 0: page += QString("Date started: %1/03/19%2\n").arg(1 + i % 28, 2, 10, QChar('0')).arg(50 + i % 49); break;
        case 1: page += "Prescriber:\n"; break;
        case 2: page += QString("Item %1 ").arg(i) + QString(300, u'x') + " 12/12/1999 | 1999-12-12 | 3 Jan 2001\n"; break;
        default: page += "Ruth Brannock  Note: seen  Status: active  Room: 4\n"; break;
        }
        ++i;
    }
    return page.left(200000);
}

QString many_people(bool labelled)
{
    // Thousands of different people, each named as a patient: every one is
    // weighed, and all are set side by side.
    QString page;
    for (int i = 0; page.size() < 200000; ++i) {
        const QString name = QString("Anna %1%2%3").arg(QChar(u'A' + i % 26)).arg(QChar(u'a' + i / 26 % 26)).arg(QChar(u'a' + i / 676 % 26)) + "ley";
        page += labelled ? "Patient: " + name + "\nDOB: 01/01/1950\n"
                         : name + QString("   DOB %1/03/1950   F   76y\n").arg(1 + i % 28, 2, 10, QChar('0'));
    }
    return page.left(200000);
}

QString blank_runs()
{
    // Blank runs with no "-" or "|" after them, names and dates between.
    QString page;
    while (page.size() < 200000) page += "Ruth Brannock" + QString(8000, u' ') + "x 04/09/1941\n";
    return page.left(200000);
}

QString one_long_line()
{
    // A single 200 KB line: every strategy sees it whole.
    QString page = "Name";
    while (page.size() < 200000) page += QString(" patient ") + QString(50, u' ') + "DOB" + QString(50, u' ') + "ID";
    return page.left(200000);
}

QString near_labels()
{
    // Thousands of almost-labels: letters and blanks that never reach a colon.
    QString page;
    while (page.size() < 200000) page += "Abcdefghij klmnopqrs tuvwxyzab cdefg  " + QString(28, u'a') + "  x\n";
    return page.left(200000);
}

QString appointment_book()
{
    // An appointment list: about 1,800 rows of time, SURNAME, Given, date and
    // doctor, tab-separated (150 KB). Every row is a name+DOB candidate.
    static const char* const SURNAMES[] = {"WENMIN", "ORTASH", "BELLCROFT", "TANAVI", "QUELLOR", "MARDEN"};
    static const char* const GIVEN[] = {"Lominlo", "Ruth", "Anneke", "Joss", "Perrin", "Talia", "Odo"};
    QString page = "Appointment book\nTime\tPatient\tDOB\tPractitioner\n";
    for (int i = 0; page.size() < 150000; ++i)
        page += QString("%1:%2\t%3%4, %5\t%6/%7/19%8\tDr Oskar Lind\n")
                    .arg(7 + i / 12 % 12, 2, 10, QChar('0'))
                    .arg(i % 12 * 5, 2, 10, QChar('0'))
                    .arg(SURNAMES[i % 6])
                    .arg(QString(QChar(u'A' + i / 6 % 26)) + QChar(u'A' + i / 156 % 26))
                    .arg(GIVEN[i % 7])
                    .arg(1 + i % 28, 2, 10, QChar('0'))
                    .arg(1 + i % 12, 2, 10, QChar('0'))
                    .arg(30 + i % 70);
    return page;
}

QString long_record()
{
    // A record banner over years of consultation notes, letters and results.
    QString page = typical_page();
    for (int i = 0; page.size() < 200000; ++i)
        page += QString("%1/%2/20%3\tDr Tom Nguyen\tProgress note\tReviewed with Anna Brannock (daughter); "
                        "BP 132/84, HbA1c 52 mmol/mol, repeat in 3 months. Letter to Dr Priya Raman re referral.\n")
                    .arg(1 + i % 28, 2, 10, QChar('0')).arg(1 + i % 12, 2, 10, QChar('0')).arg(10 + i % 15);
    return page.left(200000);
}

void run_extension_page(benchmark::State& state, const QString& text)
{
    const PageReader reader(TODAY);
    const PageSnapshot page{text, QStringLiteral("BRANNOCK, Ruth - Summary - Google Chrome"), 1.0, true, {}};
    if (reader.read_extension_page(page).name != QLatin1String("Ruth Brannock")) state.SkipWithError("wrong patient");
    for (auto _ : state) benchmark::DoNotOptimize(reader.read_extension_page(page));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * text.size() * 2);
}

void run(benchmark::State& state, const QString& text)
{
    for (auto _ : state) benchmark::DoNotOptimize(parse_patient_banner(text, TODAY));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * text.size() * 2);
}

}  // namespace

BENCHMARK_CAPTURE(run, a_typical_5kb, typical_page())->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(run, b_big_200kb, big_page())->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(run, c_many_banners_200kb, many_people(false))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(run, c_many_patient_labels_200kb, many_people(true))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(run, d_appointment_book_150kb, appointment_book())->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(run, c_blank_runs_200kb, blank_runs())->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(run, c_one_long_line_200kb, one_long_line())->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(run, c_near_labels_200kb, near_labels())->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(run_extension_page, e_record_with_title_200kb, long_record())->Unit(benchmark::kMillisecond);
