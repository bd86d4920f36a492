// kestrova-inspect: runs the program's engines on saved input and prints JSON,
// for support staff reproducing a capture and for black-box tests.
#include "cloud_context/banner.h"
#include "cloud_context/dates.h"
#include "cloud_context/labelled_fields.h"
#include "cloud_context/names.h"
#include "cloud_context/text.h"
#include "cloud_context/title.h"

#include <QFile>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <iostream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

using json = nlohmann::ordered_json;
using namespace kestrova::context;

namespace {

const char* const USAGE =
    "usage: kestrova-inspect [--today YYYY-MM-DD] COMMAND ARGS\n"
    "  banner [FILE]   page text (file or standard input) -> patient context\n"
    "  title TEXT      browser window title -> patient context\n"
    "  fields [FILE]   page text -> [[label, value], ...]\n"
    "  dob TEXT        -> {\"dob\": ...}\n"
    "  tidy TEXT       -> {\"name\": ..., \"person\": true|false}\n";

struct UsageError {
    std::string message;
};

std::string utf8(const QString& s) { return s.toStdString(); }

json context_json(const PatientContext& c)
{
    json candidates = json::array();
    for (const auto& cand : c.candidates)
        candidates.push_back({{"name", utf8(cand.name)}, {"dob", utf8(cand.dob)}, {"source", utf8(cand.source)}});
    json notes = json::array();
    for (const auto& n : c.notes) notes.push_back(utf8(n));
    return {
        {"name", utf8(c.name)},
        {"dob", utf8(c.dob)},
        {"identifier", utf8(c.identifier)},
        {"source", utf8(c.source)},
        {"confidence", c.confidence},
        {"raw", utf8(c.raw)},
        {"patient_open", c.patient_open ? json(*c.patient_open) : json(nullptr)},
        {"notes", notes},
        {"disputed", c.disputed},
        {"candidates", candidates},
        {"usable", c.usable()},
    };
}

// Reads FILE, or standard input when no file is given; invalid UTF-8 becomes U+FFFD.
QString read_input(const std::vector<std::string>& args)
{
    if (args.size() > 1) throw UsageError{"expected at most one FILE"};
    QByteArray bytes;
    if (args.empty() || args[0] == "-") {
        std::string all((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
        bytes = QByteArray::fromStdString(all);
    } else {
        QFile f(QString::fromStdString(args[0]));
        if (!f.open(QIODevice::ReadOnly)) throw UsageError{"cannot read " + args[0] + ": " + f.errorString().toStdString()};
        bytes = f.readAll();
    }
    return QString::fromUtf8(bytes);
}

QString one_text(const std::vector<std::string>& args, const char* command)
{
    if (args.size() != 1) throw UsageError{std::string(command) + " takes exactly one TEXT"};
    return QString::fromUtf8(QByteArray::fromStdString(args[0]));
}

json run(const std::string& command, const std::vector<std::string>& args, const Today& today)
{
    if (command == "banner") return context_json(parse_patient_banner(read_input(args), today));
    if (command == "title") return context_json(parse_browser_title(one_text(args, "title"), today));
    if (command == "fields") {
        json out = json::array();
        for (const auto& [label, value] : extract_labelled_fields(split_lines(read_input(args))))
            out.push_back(json::array({utf8(label), utf8(value)}));
        return out;
    }
    if (command == "dob") return {{"dob", utf8(normalise_dob(one_text(args, "dob"), today))}};
    if (command == "tidy") {
        const QString name = tidy_name(one_text(args, "tidy"));
        return {{"name", utf8(name)}, {"person", looks_like_person_name(name)}};
    }
    throw UsageError{"unknown command '" + command + "'"};
}

}  // namespace

int main(int argc, char* argv[])
{
    std::vector<std::string> positional;
    std::unique_ptr<Today> pinned;
    try {
        for (int i = 1; i < argc; ++i) {
            const std::string arg = argv[i];
            if (arg == "--help" || arg == "-h") {
                std::cout << USAGE;
                return 0;
            }
            if (arg == "--today") {
                if (i + 1 >= argc) throw UsageError{"--today needs a date YYYY-MM-DD"};
                const QDate d = QDate::fromString(QString::fromStdString(argv[++i]), QStringLiteral("yyyy-MM-dd"));
                if (!d.isValid()) throw UsageError{std::string("--today: not a date YYYY-MM-DD: ") + argv[i]};
                pinned = std::make_unique<FixedToday>(d);
                continue;
            }
            positional.push_back(arg);
        }
        if (positional.empty()) throw UsageError{"no command given (try --help)"};
        const std::string command = positional.front();
        positional.erase(positional.begin());
        const json out = run(command, positional, pinned ? *pinned : system_today());
        std::cout << out.dump(2, ' ', false, json::error_handler_t::replace) << std::endl;
        return 0;
    } catch (const UsageError& e) {
        std::cerr << "kestrova-inspect: " << e.message << std::endl;
        return 2;
    }
}
