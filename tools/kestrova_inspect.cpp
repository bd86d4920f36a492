// kestrova-inspect: runs the program's engines on saved input and prints JSON,
// for support staff reproducing a capture and for black-box tests.
#include "app/label.h"
#include "app/learned_file.h"
#include "app/ports.h"
#include "app/print_dispatch.h"
#include "cloud_context/band.h"
#include "cloud_context/page_reader.h"
#include "cloud_context/provider.h"
#include "cloud_context/dates.h"
#include "cloud_context/labelled_fields.h"
#include "cloud_context/learned.h"
#include "cloud_context/names.h"
#include "cloud_context/text.h"
#include "cloud_context/title.h"
#include "printer_simulator.h"

#include <QElapsedTimer>
#include <QGuiApplication>

#include <QFile>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <iostream>
#include <iterator>
#include <map>
#include <set>
#include <memory>
#include <string>
#include <vector>

using json = nlohmann::ordered_json;
using namespace kestrova::cloud_context;

namespace {

const char* const USAGE =
    "usage: kestrova-inspect [--today YYYY-MM-DD] [--rules safe|as-written] [--profile FILE] COMMAND ARGS\n"
    "  --rules as-written reads pages by the first rules instead of the safe ones the program uses\n"
    "  --profile FILE  what was learned of the practice systems (the program's learned.json): read as\n"
    "                  evidence, and written by `printed`\n"
    "  banner [FILE]   page text (file or standard input) -> patient context\n"
    "  title TEXT      browser window title -> patient context\n"
    "  fields [FILE]   page text -> [[label, value], ...]\n"
    "  dob TEXT        -> {\"dob\": ...}\n"
    "  tidy TEXT       -> {\"name\": ..., \"person\": true|false}\n"
    "  label --name N [--dob D] [--notes T] [--clinic C] [--width MM] [--height MM]\n"
    "        [--now \"YYYY-MM-DD HH:MM\"] --out FILE.png\n"
    "  screen [--title TEXT] [--text-file FILE]\n"
    "                  the screen-reading provider with those in place of the screen -> patient context\n"
    "  snapshot --text-file FILE [--title TEXT] [--url URL] [--age SECONDS] [--focused]\n"
    "                  the extension capture of that page -> patient context\n"
    "  printed --text-file FILE --title TEXT [--url URL] --name N [--dob D]\n"
    "                  a label printed from that page: learned into --profile as the program learns\n"
    "  ports           the serial ports, listed and ranked\n"
    "  print --port P --name N [--dob D] [--notes T] [--clinic C] [--width MM] [--height MM] [--wake]\n"
    "        [--now \"YYYY-MM-DD HH:MM\"]\n"
    "  simulate-printer [--out DIR] [--latency-ms N] [--silent] [--error-on HEX] [--garbage]\n"
    "        [--split-replies] [--end-print-refusals N] [--hang-up-after-rows N] [--echo]\n"
    "        [--battery BARS] [--no-paper] [--lid-open]\n";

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
    for (const auto& n : c.notes) notes.push_back(utf8(n.text));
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
        // The program's own decision, as the popup shows it.
        {"band", utf8(band_name(shown_as(c).band))},
        {"prefill", shown_as(c).prefill},
        {"learned", c.learned.consulted ? json{{"system", utf8(c.learned.system)},
                                               {"shape", utf8(c.learned.shape)},
                                               {"trusted", c.learned.trusted},
                                               {"warm", c.learned.warm}}
                                        : json(nullptr)},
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

// "--key value" options and bare flags of one subcommand.
struct Options {
    std::map<std::string, std::string> values;
    std::set<std::string> flags;

    Options(const std::vector<std::string>& args, const std::set<std::string>& valued,
            const std::set<std::string>& flag_names, const char* command)
    {
        for (std::size_t i = 0; i < args.size(); ++i) {
            const std::string& a = args[i];
            if (valued.count(a)) {
                if (i + 1 >= args.size()) throw UsageError{std::string(command) + ": " + a + " needs a value"};
                values[a] = args[++i];
            } else if (flag_names.count(a)) {
                flags.insert(a);
            } else {
                throw UsageError{std::string(command) + ": unexpected argument '" + a + "'"};
            }
        }
    }
    QString text(const std::string& key, const QString& fallback = {}) const
    {
        const auto it = values.find(key);
        return it == values.end() ? fallback : QString::fromUtf8(QByteArray::fromStdString(it->second));
    }
    QString required(const std::string& key, const char* command) const
    {
        if (!values.count(key)) throw UsageError{std::string(command) + " needs " + key};
        return text(key);
    }
    int number(const std::string& key, int fallback, const char* command, int base = 10) const
    {
        if (!values.count(key)) return fallback;
        bool ok = false;
        const int v = text(key).toInt(&ok, base);
        if (!ok) throw UsageError{std::string(command) + ": " + key + " needs a whole number"};
        return v;
    }
};

const std::set<std::string> LABEL_VALUES = {"--name", "--dob", "--notes", "--clinic", "--width", "--height"};

kestrova::app::LabelInput label_input(const Options& o, const char* command)
{
    return {o.required("--name", command), o.text("--dob"),
            o.number("--width", 50, command), o.number("--height", 30, command),
            o.text("--clinic"), o.text("--notes")};
}

// Label drawing needs the GUI library's fonts, not a screen.
std::unique_ptr<QGuiApplication> gui()
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "kestrova-inspect";
    static char* argv[] = {name, nullptr};
    return std::make_unique<QGuiApplication>(argc, argv);
}

// The label's time stamp: --now when given (so that two builds can be held to
// the same raster), else the clock.
QDateTime label_time(const Options& o, const char* command)
{
    if (!o.values.count("--now")) return QDateTime::currentDateTime();
    const QDateTime now = QDateTime::fromString(o.text("--now"), QStringLiteral("yyyy-MM-dd HH:mm"));
    if (!now.isValid()) throw UsageError{std::string(command) + ": --now needs \"YYYY-MM-DD HH:MM\""};
    return now;
}

json label_command(const std::vector<std::string>& args)
{
    std::set<std::string> valued = LABEL_VALUES;
    valued.insert({"--now", "--out"});
    const Options o(args, valued, {}, "label");
    const QString out = o.required("--out", "label");
    const QDateTime now = label_time(o, "label");
    const auto app = gui();
    QElapsedTimer clock;
    clock.start();
    const QImage image = kestrova::app::generate_label_image(label_input(o, "label"), now);
    const double ms = static_cast<double>(clock.nsecsElapsed()) / 1e6;
    if (!image.save(out, "PNG")) return {{"ok", false}, {"error", "cannot write " + utf8(out)}};
    return {{"ok", true}, {"out", utf8(out)}, {"width", image.width()}, {"height", image.height()}, {"render_ms", ms}};
}

json ports_command(const std::vector<std::string>& args)
{
    if (!args.empty()) throw UsageError{"ports takes no arguments"};
    const auto ports = kestrova::app::system_ports();
    json listed = json::array(), ranked = json::array();
    for (const auto& [device, description] : kestrova::app::list_com_ports(ports))
        listed.push_back(json::array({utf8(device), utf8(description)}));
    for (const auto& r : kestrova::app::rank_printer_ports(ports))
        ranked.push_back(json::array({r.score, utf8(r.device), utf8(r.description)}));
    return {{"listed", listed}, {"ranked", ranked}};
}

json print_command(const std::vector<std::string>& args, int& exit_code)
{
    std::set<std::string> valued = LABEL_VALUES;
    valued.insert({"--port", "--now"});
    const Options o(args, valued, {"--wake"}, "print");
    const QString port = o.required("--port", "print");
    const kestrova::app::LabelInput input = label_input(o, "print");
    const QDateTime now = label_time(o, "print");
    const auto app = gui();
    QElapsedTimer clock;
    clock.start();
    try {
        const QImage image = kestrova::app::generate_label_image(input, now);
        // Standard output carries the JSON answer alone.
        kestrova::app::print_to_printer(image, port, o.flags.count("--wake") > 0, kestrova::app::serial_transports(),
                                   kestrova::tavrix::real_pause(), kestrova::app::standard_error());
    } catch (const std::exception& e) {
        exit_code = 1;
        return {{"ok", false}, {"error", e.what()}};
    }
    return {{"ok", true}, {"port", utf8(port)}, {"seconds", static_cast<double>(clock.nsecsElapsed()) / 1e9}};
}

int simulate_command(const std::vector<std::string>& args)
{
    const Options o(args, {"--out", "--latency-ms", "--error-on", "--end-print-refusals", "--hang-up-after-rows", "--battery"},
                    {"--silent", "--garbage", "--split-replies", "--echo", "--no-paper", "--lid-open"}, "simulate-printer");
    kestrova::tools::SimulatorOptions s;
    s.out_dir = o.text("--out", QStringLiteral("."));
    s.latency_ms = o.number("--latency-ms", 0, "simulate-printer");
    s.error_on = o.values.count("--error-on") ? o.number("--error-on", -1, "simulate-printer", 16) : -1;
    s.end_print_refusals = o.number("--end-print-refusals", 0, "simulate-printer");
    s.hang_up_after_rows = o.number("--hang-up-after-rows", -1, "simulate-printer");
    s.silent = o.flags.count("--silent") > 0;
    s.garbage = o.flags.count("--garbage") > 0;
    s.echo = o.flags.count("--echo") > 0;
    s.split_replies = o.flags.count("--split-replies") > 0;
    s.battery = o.number("--battery", 4, "simulate-printer");
    s.no_paper = o.flags.count("--no-paper") > 0;
    s.lid_open = o.flags.count("--lid-open") > 0;
    return kestrova::tools::run_printer_simulator(s);
}

QString file_text(const std::string& path)
{
    QFile f(QString::fromStdString(path));
    if (!f.open(QIODevice::ReadOnly)) throw UsageError{"cannot read " + path + ": " + f.errorString().toStdString()};
    return QString::fromUtf8(f.readAll());
}

json screen_command(const std::vector<std::string>& args, const PageReader& page_reader)
{
    const Options o(args, {"--title", "--text-file"}, {}, "screen");
    // The tool reads prepared texts only, so that it never links the
    // platform's accessibility libraries: a source not given stays empty.
    AccessibilityReader reader(ScreenPlatformFactory{});
    CloudContextProvider provider(reader, {}, page_reader);
    std::optional<QString> title, text;
    if (o.values.count("--title")) title = o.text("--title");
    if (o.values.count("--text-file")) text = file_text(o.values.at("--text-file"));
    return context_json(provider.read(title, text));
}

json snapshot_command(const std::vector<std::string>& args, const PageReader& page_reader)
{
    const Options o(args, {"--text-file", "--title", "--age", "--url"}, {"--focused"}, "snapshot");
    PageSnapshot page;
    page.text = file_text(o.required("--text-file", "snapshot").toStdString());
    page.title = o.text("--title");
    page.url = o.text("--url");
    bool ok = true;
    if (o.values.count("--age")) page.age_s = o.text("--age").toDouble(&ok);
    if (!ok || page.age_s < 0) throw UsageError{"snapshot: --age needs a number of seconds"};
    page.focused = o.flags.count("--focused") > 0;
    return context_json(page_reader.read_extension_page(page));
}

json printed_command(const std::vector<std::string>& args, const PageReader& page_reader, const QString& profile)
{
    const Options o(args, {"--text-file", "--title", "--url", "--name", "--dob"}, {}, "printed");
    if (profile.isEmpty()) throw UsageError{"printed needs --profile FILE"};
    PrintedLabel label;
    label.text = file_text(o.required("--text-file", "printed").toStdString());
    label.title = o.required("--title", "printed");
    label.url = o.text("--url");
    label.name = o.required("--name", "printed");
    label.dob = o.text("--dob");
    LearnedShapes shapes = kestrova::app::load_learned(profile);
    const QString said = learn_from_print(shapes, label, page_reader);
    QString problem;
    if (!kestrova::app::save_learned(shapes, profile, &problem)) throw std::runtime_error(utf8(problem));
    return {{"system", utf8(system_of(label.url, label.title))}, {"learned", utf8(said)}};
}

json run(const std::string& command, const std::vector<std::string>& args, const Today& today, Rules rules,
         const QString& profile, int& exit_code)
{
    PageReader page_reader(today, rules);
    if (command == "printed") return printed_command(args, page_reader, profile);
    LearnedShapes learned;
    if (!profile.isEmpty()) {
        QString problem;
        learned = kestrova::app::load_learned(profile, &problem);
        if (!problem.isEmpty()) std::cerr << "kestrova-inspect: " << utf8(problem) << std::endl;
        page_reader.consult(&learned);
    }
    if (command == "screen") return screen_command(args, page_reader);
    if (command == "snapshot") return snapshot_command(args, page_reader);
    if (command == "label") return label_command(args);
    if (command == "ports") return ports_command(args);
    if (command == "print") return print_command(args, exit_code);
    if (command == "banner") return context_json(page_reader.read_page(read_input(args)));
    if (command == "title") return context_json(page_reader.read_title(one_text(args, "title")));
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
    Rules rules = Rules::safe;
    QString profile;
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
            if (arg == "--profile") {
                if (i + 1 >= argc) throw UsageError{"--profile needs a FILE"};
                profile = QString::fromLocal8Bit(argv[++i]);
                continue;
            }
            if (arg == "--rules") {
                const std::string which = i + 1 < argc ? argv[++i] : "";
                if (which == "safe") rules = Rules::safe;
                else if (which == "as-written") rules = Rules::as_written;
                else throw UsageError{"--rules needs safe or as-written"};
                continue;
            }
            positional.push_back(arg);
        }
        if (positional.empty()) throw UsageError{"no command given (try --help)"};
        const std::string command = positional.front();
        positional.erase(positional.begin());
        if (command == "simulate-printer") return simulate_command(positional);
        int exit_code = 0;
        const json out = run(command, positional, pinned ? *pinned : system_today(), rules, profile, exit_code);
        std::cout << out.dump(2, ' ', false, json::error_handler_t::replace) << std::endl;
        return exit_code;
    } catch (const UsageError& e) {
        std::cerr << "kestrova-inspect: " << e.message << std::endl;
        return 2;
    } catch (const std::exception& e) {
        std::cerr << "kestrova-inspect: " << e.what() << std::endl;
        return 1;
    }
}
