// Linux desktops: the foreground window from X11, the page from the AT-SPI
// accessibility bus. Element names are read in tree order as a screen reader
// reads them; where a node has no name but offers the Text interface (how
// Chromium exposes a paragraph), its text stands in for the name.
//
// The bus is spoken to with libdbus directly. libatspi asks one question at a
// time and waits for each answer, and on first meeting an application makes
// an object of every node the application has: thousands of round trips a
// page, and a quarter of a second before a new process reads anything. Here a
// page costs one request for what the browser's accessibility bridge keeps of
// each node (name, role, states, place in the tree, all read afresh when
// asked), then the text and the place on screen of the nodes that need them,
// all sent before the first answer is awaited, over the browser's own socket.
#include "cloud_context/platform/screen_backend.h"
#include "x11_windows.h"

#include <atspi/atspi.h>
#include <dbus/dbus.h>

#include <cstdio>
#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <iterator>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

namespace kestrova::context::platform {

namespace {

using Clock = std::chrono::steady_clock;

// Harvests take turns: a capture worker abandoned after its time-out may still
// be reading when the next harvest starts, and both would use the one bus
// connection of the process.
std::timed_mutex atspi_turn;
constexpr auto TURN_WAIT = std::chrono::seconds(3);
// How long an application has to answer one question, and all the questions
// of one read of a page.
constexpr auto CALL_WAIT = std::chrono::seconds(2);
constexpr auto READ_WAIT = std::chrono::seconds(4);

constexpr std::size_t MAX_NODES = UIA_MAX_NODES;
constexpr QChar OBJECT_REPLACEMENT(0xFFFC);  // where a child object sits in its parent's text

struct Unref {
    void operator()(DBusMessage* m) const { dbus_message_unref(m); }
};
using Message = std::unique_ptr<DBusMessage, Unref>;

// A node: its application's name on the bus and its object path there.
struct Ref {
    std::string app, path;
};

Message method(const std::string& app, const std::string& path, const char* interface, const char* member)
{
    Message m(dbus_message_new_method_call(app.c_str(), path.c_str(), interface, member));
    if (!m) throw std::runtime_error("cannot address " + path + " of " + app);
    return m;
}

// Sends every call at once, then takes the replies as they come, each matched
// to its call: the application answers one after another and no round trip
// waits on another. A reply may be an error (a node that went away); no reply
// at all is the application failing, and ends the read.
std::vector<Message> exchange(DBusConnection* bus, std::vector<Message>& calls, Clock::time_point deadline)
{
    std::unordered_map<dbus_uint32_t, std::size_t> waiting;
    waiting.reserve(calls.size());
    for (std::size_t i = 0; i < calls.size(); ++i) {
        dbus_uint32_t serial = 0;
        if (!dbus_connection_send(bus, calls[i].get(), &serial)) throw std::runtime_error("out of memory");
        waiting.emplace(serial, i);
    }
    std::vector<Message> replies(calls.size());
    for (bool open = true;;) {
        while (DBusMessage* m = dbus_connection_pop_message(bus)) {
            Message reply(m);
            const auto it = waiting.find(dbus_message_get_reply_serial(m));
            if (it == waiting.end()) continue;  // a signal, or the late reply to a read given up on
            replies[it->second] = std::move(reply);
            waiting.erase(it);
        }
        if (waiting.empty()) return replies;
        if (!open) throw std::runtime_error("the application closed its accessibility connection");
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) throw std::runtime_error("the application did not answer in time");
        open = dbus_connection_read_write(bus, static_cast<int>(std::min<long long>(left, INT_MAX)));
    }
}

Message reply_to(DBusConnection* bus, Message call, Clock::time_point deadline = Clock::now() + CALL_WAIT)
{
    std::vector<Message> calls;
    calls.push_back(std::move(call));
    return std::move(exchange(bus, calls, deadline).front());
}

// Why the call failed, in the system's words; empty when it gave what was asked.
std::string failure_of(DBusMessage* reply, const char* signature)
{
    if (dbus_message_get_type(reply) == DBUS_MESSAGE_TYPE_ERROR) {
        const char* text = nullptr;
        dbus_message_get_args(reply, nullptr, DBUS_TYPE_STRING, &text, DBUS_TYPE_INVALID);
        return text && *text ? text : dbus_message_get_error_name(reply);
    }
    if (dbus_message_has_signature(reply, signature)) return {};
    return std::string("unexpected reply (") + dbus_message_get_signature(reply) + ")";
}

Message call(DBusConnection* bus, Message m, const char* signature)
{
    Message reply = reply_to(bus, std::move(m));
    if (const std::string failure = failure_of(reply.get(), signature); !failure.empty())
        throw std::runtime_error(failure);
    return reply;
}

// Readers of a reply whose signature was checked; each steps past its value.
DBusMessageIter args_of(DBusMessage* m)
{
    DBusMessageIter it;
    dbus_message_iter_init(m, &it);
    return it;
}

DBusMessageIter inside(DBusMessageIter* it)
{
    DBusMessageIter inner;
    dbus_message_iter_recurse(it, &inner);
    dbus_message_iter_next(it);
    return inner;
}

template <typename T>
T basic_at(DBusMessageIter* it)
{
    T value{};
    dbus_message_iter_get_basic(it, &value);
    dbus_message_iter_next(it);
    return value;
}

const char* string_at(DBusMessageIter* it) { return basic_at<const char*>(it); }

Ref ref_at(DBusMessageIter* it)
{
    DBusMessageIter inner = inside(it);
    std::string app = string_at(&inner);
    return {std::move(app), string_at(&inner)};
}

std::vector<Ref> refs_of(DBusMessage* reply)
{
    DBusMessageIter args = args_of(reply), list = inside(&args);
    std::vector<Ref> out;
    while (dbus_message_iter_get_arg_type(&list) == DBUS_TYPE_STRUCT) {
        Ref r = ref_at(&list);
        if (r.path != ATSPI_DBUS_PATH_NULL) out.push_back(std::move(r));  // a child that went away meanwhile
    }
    return out;
}

std::vector<Ref> children_of(DBusConnection* bus, const Ref& node)
{
    return refs_of(call(bus, method(node.app, node.path, ATSPI_DBUS_INTERFACE_ACCESSIBLE, "GetChildren"), "a(so)").get());
}

// What an application says of one node.
struct Facts {
    QString name;
    std::uint32_t role = ATSPI_ROLE_INVALID;
    std::uint64_t states = 0;
    bool text = false;       // offers the Text interface
    bool component = false;  // offers the Component interface: a place on the screen
    bool has(AtspiStateType state) const { return (states >> state) & 1U; }
};

std::uint64_t states_at(DBusMessageIter* it)
{
    DBusMessageIter words = inside(it);
    std::uint64_t states = 0;
    for (int shift = 0; shift < 64 && dbus_message_iter_get_arg_type(&words) == DBUS_TYPE_UINT32; shift += 32)
        states |= std::uint64_t(basic_at<dbus_uint32_t>(&words)) << shift;
    return states;
}

void interfaces_at(DBusMessageIter* it, Facts& f)
{
    DBusMessageIter names = inside(it);
    while (dbus_message_iter_get_arg_type(&names) == DBUS_TYPE_STRING) {
        const std::string_view name = string_at(&names);
        f.text = f.text || name == ATSPI_DBUS_INTERFACE_TEXT;
        f.component = f.component || name == ATSPI_DBUS_INTERFACE_COMPONENT;
    }
}

// Thrown where the cache lacks part of the tree; the tree is then asked node by node.
struct NotCached {};

// An application's nodes as its accessibility bridge keeps them, each with its
// facts and its children in order.
struct Cache {
    struct Item {
        Facts facts;
        std::string parent;
        std::int32_t index = -1;     // among its parent's children
        std::int32_t children = -1;  // how many it has; -1 when not told
    };
    std::unordered_map<std::string, Item> items;
    std::unordered_map<std::string_view, std::vector<const std::string*>> seats;  // by parent, in order

    const Facts& facts(const std::string& path) const
    {
        const auto item = items.find(path);
        if (item == items.end()) throw NotCached{};
        return item->second.facts;
    }

    // Each child exactly once, or the bridge is still catching up with a changing page.
    const std::vector<const std::string*>& children(const std::string& path) const
    {
        static const std::vector<const std::string*> none;
        const auto item = items.find(path);
        if (item == items.end() || item->second.children < 0) { fprintf(stderr, "DBG miss %s %d\n", path.c_str(), item == items.end() ? -9 : item->second.children); throw NotCached{}; }
        if (item->second.children == 0) return none;
        const auto found = seats.find(path);
        if (found == seats.end() || found->second.size() != std::size_t(item->second.children)) { fprintf(stderr, "DBG seats %s %d %zu\n", path.c_str(), item->second.children, found == seats.end() ? 0 : found->second.size()); throw NotCached{}; }
        for (const std::string* child : found->second)
            if (!child || child == &taken_twice()) { fprintf(stderr, "DBG hole %s\n", path.c_str()); throw NotCached{}; }
        return found->second;
    }

    static const std::string& taken_twice()
    {
        static const std::string mark;
        return mark;
    }
};

// Every node the application's bridge keeps, in one request; none from an
// application that keeps no cache.
Cache cache_of(DBusConnection* bus, const std::string& app, Clock::time_point deadline)
{
    Cache cache;
    Message reply = reply_to(bus, method(app, "/org/a11y/atspi/cache", ATSPI_DBUS_INTERFACE_CACHE, "GetItems"), deadline);
    if (!failure_of(reply.get(), "a((so)(so)(so)iiassusau)").empty()) return cache;
    DBusMessageIter args = args_of(reply.get()), list = inside(&args);
    while (dbus_message_iter_get_arg_type(&list) == DBUS_TYPE_STRUCT) {
        DBusMessageIter f = inside(&list);
        std::string path = ref_at(&f).path;
        ref_at(&f);  // its application
        Cache::Item item;
        item.parent = ref_at(&f).path;
        item.index = basic_at<dbus_int32_t>(&f);
        item.children = basic_at<dbus_int32_t>(&f);
        interfaces_at(&f, item.facts);
        item.facts.name = QString::fromUtf8(string_at(&f));
        item.facts.role = basic_at<dbus_uint32_t>(&f);
        string_at(&f);  // its description
        item.facts.states = states_at(&f);
        cache.items.insert_or_assign(std::move(path), std::move(item));
    }
    for (const auto& [path, item] : cache.items) {
        if (item.index < 0) continue;
        auto& seats = cache.seats[item.parent];
        const auto index = std::size_t(item.index);
        if (seats.size() <= index) seats.resize(index + 1);
        seats[index] = seats[index] ? &Cache::taken_twice() : &path;
    }
    return cache;
}

// A Collection rule that every node meets: no states, attributes, roles or
// interfaces asked for, and each of these lists to be met in full.
Message match_everything(const Ref& root)
{
    Message m = method(root.app, root.path, ATSPI_DBUS_INTERFACE_COLLECTION, "GetMatches");
    const dbus_int32_t all = ATSPI_Collection_MATCH_ALL, zero = 0, count = UIA_MAX_NODES - 1;
    const dbus_bool_t invert = FALSE, traverse = TRUE;
    const dbus_uint32_t order = ATSPI_Collection_SORT_ORDER_CANONICAL;
    DBusMessageIter args, rule;
    dbus_message_iter_init_append(m.get(), &args);
    dbus_message_iter_open_container(&args, DBUS_TYPE_STRUCT, nullptr, &rule);
    for (const auto& [type, zeros] : {std::pair{"i", 2}, {"{ss}", 0}, {"i", 4}, {"s", 0}}) {
        DBusMessageIter list;  // states and roles as bit sets, attributes, interfaces
        dbus_message_iter_open_container(&rule, DBUS_TYPE_ARRAY, type, &list);
        for (int i = 0; i < zeros; ++i) dbus_message_iter_append_basic(&list, DBUS_TYPE_INT32, &zero);
        dbus_message_iter_close_container(&rule, &list);
        dbus_message_iter_append_basic(&rule, DBUS_TYPE_INT32, &all);
    }
    dbus_message_iter_append_basic(&rule, DBUS_TYPE_BOOLEAN, &invert);
    dbus_message_iter_close_container(&args, &rule);
    dbus_message_append_args(m.get(), DBUS_TYPE_UINT32, &order, DBUS_TYPE_INT32, &count, DBUS_TYPE_BOOLEAN, &traverse,
                             DBUS_TYPE_INVALID);
    return m;
}

// The subtree in tree order (root first, depth first): from the cache, else
// from one Collection request (which leaves the root out), else child by child.
std::vector<std::string> tree_order(DBusConnection* bus, const Cache& cache, const Ref& root,
                                    Clock::time_point deadline)
{
    std::vector<std::string> order;
    try {
        for (std::vector<const std::string*> stack{&root.path}; !stack.empty() && order.size() < MAX_NODES;) {
            const std::string& node = *stack.back();
            stack.pop_back();
            const auto& children = cache.children(node);
            stack.insert(stack.end(), children.rbegin(), children.rend());
            order.push_back(node);
        }
        return order;
    } catch (const NotCached&) {
    }
    fprintf(stderr, "DBG order not cached\n");
    order.assign(1, root.path);
    if (Message matches = reply_to(bus, match_everything(root), deadline); failure_of(matches.get(), "a(so)").empty()) {
        for (Ref& r : refs_of(matches.get()))
            if (order.size() < MAX_NODES) order.push_back(std::move(r.path));
        return order;
    }
    order.clear();
    for (std::vector<Ref> stack{root}; !stack.empty() && order.size() < MAX_NODES;) {
        Ref node = std::move(stack.back());
        stack.pop_back();
        std::vector<Ref> children = children_of(bus, node);
        stack.insert(stack.end(), std::make_move_iterator(children.rbegin()), std::make_move_iterator(children.rend()));
        order.push_back(std::move(node.path));
    }
    return order;
}

// One element of the page as it is read.
struct Node {
    std::string path;
    Facts facts;
    QString text;  // its Text content, where it was asked for
    std::optional<ScreenBox> box;
    std::string failure;  // why a question about it went unanswered
};

enum class Ask { Name, Role, States, Interfaces, Text, Box };

Message question(const std::string& app, const std::string& path, Ask what)
{
    if (what == Ask::Name) {
        Message m = method(app, path, DBUS_INTERFACE_PROPERTIES, "Get");
        const char *interface = ATSPI_DBUS_INTERFACE_ACCESSIBLE, *property = "Name";
        dbus_message_append_args(m.get(), DBUS_TYPE_STRING, &interface, DBUS_TYPE_STRING, &property, DBUS_TYPE_INVALID);
        return m;
    }
    if (what == Ask::Text) {
        Message m = method(app, path, ATSPI_DBUS_INTERFACE_TEXT, "GetText");
        const dbus_int32_t from = 0, to = -1;
        dbus_message_append_args(m.get(), DBUS_TYPE_INT32, &from, DBUS_TYPE_INT32, &to, DBUS_TYPE_INVALID);
        return m;
    }
    if (what == Ask::Box) {
        Message m = method(app, path, ATSPI_DBUS_INTERFACE_COMPONENT, "GetExtents");
        const dbus_uint32_t coordinates = ATSPI_COORD_TYPE_SCREEN;
        dbus_message_append_args(m.get(), DBUS_TYPE_UINT32, &coordinates, DBUS_TYPE_INVALID);
        return m;
    }
    const char* member = what == Ask::Role ? "GetRole" : what == Ask::States ? "GetState" : "GetInterfaces";
    return method(app, path, ATSPI_DBUS_INTERFACE_ACCESSIBLE, member);
}

void take(Node& node, Ask what, DBusMessage* reply)
{
    static constexpr const char* SIGNATURES[] = {"v", "u", "au", "as", "s", "(iiii)"};
    if (std::string failure = failure_of(reply, SIGNATURES[int(what)]); !failure.empty()) {
        if (node.failure.empty()) node.failure = std::move(failure);
        return;
    }
    DBusMessageIter it = args_of(reply);
    if (what == Ask::Name) {
        DBusMessageIter value = inside(&it);
        if (dbus_message_iter_get_arg_type(&value) != DBUS_TYPE_STRING) node.failure = "a name that is no text";
        else node.facts.name = QString::fromUtf8(string_at(&value));
    } else if (what == Ask::Role) {
        node.facts.role = basic_at<dbus_uint32_t>(&it);
    } else if (what == Ask::States) {
        node.facts.states = states_at(&it);
    } else if (what == Ask::Interfaces) {
        interfaces_at(&it, node.facts);
    } else if (what == Ask::Text) {
        // Without the placeholders of its child objects; those are read on their own.
        node.text = QString::fromUtf8(string_at(&it)).remove(OBJECT_REPLACEMENT);
    } else {
        DBusMessageIter r = inside(&it);
        ScreenBox b;
        for (double* side : {&b.left, &b.top, &b.width, &b.height}) *side = basic_at<dbus_int32_t>(&r);
        node.box = b;
    }
}

// The same question about each of these nodes, all asked at once; a node
// whose question was answered with an error is unreadable.
void ask(DBusConnection* bus, const std::string& app, std::vector<Node>& nodes, const std::vector<std::size_t>& which,
         Ask what, Clock::time_point deadline)
{
    std::vector<Message> calls;
    calls.reserve(which.size());
    for (const std::size_t i : which) calls.push_back(question(app, nodes[i].path, what));
    const std::vector<Message> replies = exchange(bus, calls, deadline);
    for (std::size_t k = 0; k < which.size(); ++k) take(nodes[which[k]], what, replies[k].get());
}

// One question about one node; its failure, in the system's words, thrown.
Facts asked(DBusConnection* bus, const Ref& r, Ask what)
{
    Node node{r.path, {}, {}, {}, {}};
    take(node, what, reply_to(bus, question(r.app, r.path, what)).get());
    if (!node.failure.empty()) throw std::runtime_error(node.failure);
    return node.facts;
}

bool is_field(std::uint32_t role)
{
    return role == ATSPI_ROLE_PASSWORD_TEXT || role == ATSPI_ROLE_ENTRY || role == ATSPI_ROLE_SPIN_BUTTON;
}

// A field's text is what was typed into it, and never a password's; a node
// with no name of its own is read by its text.
bool text_wanted(const Facts& f)
{
    return f.text && (is_field(f.role) ? f.role != ATSPI_ROLE_PASSWORD_TEXT : f.name.trimmed().isEmpty());
}

ElementFacts element_of(const Node& n)
{
    ElementFacts e;
    e.name = n.facts.name;
    e.secret = n.facts.role == ATSPI_ROLE_PASSWORD_TEXT;
    e.field = is_field(n.facts.role);
    if (e.field && !e.secret)
        e.value = n.text;
    else if (!e.field && e.name.trimmed().isEmpty())
        e.name = n.text;
    return e;
}

bool says_something(const ElementFacts& e) { return !e.name.trimmed().isEmpty() || !e.value.trimmed().isEmpty(); }

class AtspiElement final : public ScreenElement {
public:
    explicit AtspiElement(Ref r) : ref(std::move(r)) {}
    const Ref ref;
};

const Ref& ref_of(const ScreenElement& e) { return static_cast<const AtspiElement&>(e).ref; }

class AtspiNames final : public CachedElements {
public:
    explicit AtspiNames(std::vector<QString> names) : names_(std::move(names)) {}
    int length() const override { return static_cast<int>(names_.size()); }
    QString cached_name(int i) override { return names_.at(static_cast<std::size_t>(i)); }

private:
    std::vector<QString> names_;
};

class AtspiScreen final : public ScreenPlatform {
public:
    ~AtspiScreen() override { close_peer(); }

    QString unavailable_reason() const override
    {
        const char* display = std::getenv("DISPLAY");
        return display && *display ? QString() : QStringLiteral("no X display (DISPLAY is not set)");
    }

    QString layer_missing(const QString& failure) const override
    {
        return QStringLiteral("the accessibility bus (AT-SPI) cannot be reached (%1). Install at-spi2-core, turn "
                              "accessibility on in the desktop's settings, start the browser with %2, then restart "
                              "Kestrova Cloud.")
            .arg(failure, QString::fromLatin1(BROWSER_ACCESSIBILITY_FLAG));
    }

    void load() override
    {
        turn_ = std::unique_lock(atspi_turn, TURN_WAIT);
        if (!turn_.owns_lock()) throw std::runtime_error("an earlier screen read is still running");
        // libatspi finds the bus (the X root window's AT_SPI_BUS, else the
        // session bus's org.a11y.Bus) and keeps one connection to it for the
        // process. Nothing else of libatspi is started, so no main loop of
        // this program ever sees the bus.
        bus_ = atspi_get_a11y_bus();
        if (!bus_) throw std::runtime_error("no accessibility bus on this desktop session");
    }

    void create_automation() override
    {
        if (!x11_.connected()) throw std::runtime_error("cannot open the X display");
    }

    std::uintptr_t foreground_window() override { return x11_.active_window(); }

    void send_wake_message(std::uintptr_t, std::int32_t) override {}  // AT-SPI browsers build their tree up front

    ScreenElementPtr element_from_handle(std::uintptr_t window) override
    {
        const auto w = static_cast<std::uint32_t>(window);
        const QString title = QString::fromStdString(x11_.title(w));
        const std::optional<std::uint32_t> pid = x11_.pid(w);

        // The window's own frame: of its process when the window names one,
        // the ACTIVE frame first, then the one with the window's title.
        std::optional<Ref> best;
        int best_score = 0;
        int frames_of_process = 0;
        for (const Ref& app : children_of(bus_, {ATSPI_DBUS_NAME_REGISTRY, ATSPI_DBUS_PATH_ROOT})) {
            if (pid && process_of(app.app) != pid) continue;
            for (Ref& frame : children_of(bus_, app)) {
                if (pid) ++frames_of_process;
                const int score = (in_state(frame, ATSPI_STATE_ACTIVE) ? 2 : 0) +
                                  (!title.isEmpty() && asked(bus_, frame, Ask::Name).name == title ? 1 : 0);
                if (score > best_score || (!best && pid)) {
                    if (score > best_score) best_score = score;
                    best = std::move(frame);
                }
            }
        }
        // Without the window's process to go by, only a frame that says it is
        // the active one or carries the window's title is the window.
        if (!best || (best_score == 0 && (!pid || frames_of_process != 1))) return nullptr;
        return std::make_unique<AtspiElement>(std::move(*best));
    }

    ScreenElementPtr find_first_document(const ScreenElement& root) override
    {
        // What the bridge keeps of the window's tree answers this search, and
        // the read of the page that follows it.
        const Ref& top = ref_of(root);
        fresh_ = cache_of(connection_to(top.app), top.app, Clock::now() + READ_WAIT);
        try {
            return first_document(top, &*fresh_);
        } catch (const NotCached&) {
            fprintf(stderr, "DBG doc not cached\n");
            return first_document(top, nullptr);
        }
    }

    std::unique_ptr<CachedElements> find_all_build_cache(const ScreenElement& root) override
    {
        // The reader looks at the first UIA_MAX_NODES elements only; reading
        // further would only cost the browser's time.
        const Ref& top = ref_of(root);
        DBusConnection* app = connection_to(top.app);
        const auto deadline = Clock::now() + READ_WAIT;
        const Cache cache = fresh_ ? std::move(*fresh_) : cache_of(app, top.app, deadline);
        fresh_.reset();  // a read after this one asks afresh

        std::vector<std::string> order = tree_order(app, cache, top, deadline);
        std::vector<Node> nodes(order.size());
        std::vector<std::size_t> unknown, to_read, to_place;
        for (std::size_t i = 0; i < nodes.size(); ++i) {
            nodes[i].path = std::move(order[i]);
            if (const auto item = cache.items.find(nodes[i].path); item != cache.items.end())
                nodes[i].facts = item->second.facts;
            else
                unknown.push_back(i);
        }
        for (const Ask what : {Ask::Name, Ask::Role, Ask::States, Ask::Interfaces})
            ask(app, top.app, nodes, unknown, what, deadline);
        for (std::size_t i = 0; i < nodes.size(); ++i)
            if (text_wanted(nodes[i].facts)) to_read.push_back(i);
        ask(app, top.app, nodes, to_read, Ask::Text, deadline);

        // Where the page is (the root's box), and where each element with
        // something to say is: only those are worth asking.
        std::vector<ElementFacts> elements(nodes.size());
        for (std::size_t i = 0; i < nodes.size(); ++i) {
            elements[i] = element_of(nodes[i]);
            if (nodes[i].facts.component && (i == 0 || says_something(elements[i]))) to_place.push_back(i);
        }
        ask(app, top.app, nodes, to_place, Ask::Box, deadline);
        const std::optional<ScreenBox> page = nodes.empty() ? std::nullopt : nodes[0].box;

        std::vector<QString> names;
        names.reserve(nodes.size());
        for (std::size_t i = 0; i < nodes.size(); ++i) {
            ElementFacts& e = elements[i];
            if (says_something(e)) {
                e.box = nodes[i].box;
                e.showing = nodes[i].facts.has(ATSPI_STATE_SHOWING);
            }
            // One unreadable node; the others are still read.
            names.push_back(nodes[i].failure.empty() ? shown_text(e, page) : QString());
        }
        return std::make_unique<AtspiNames>(std::move(names));
    }

    QString window_title(std::uintptr_t window) override
    {
        return QString::fromStdString(x11_.title(static_cast<std::uint32_t>(window)));
    }

    void wait_ms(int ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

private:
    static constexpr int SEARCH_LIMIT = 20000;  // nodes looked at for the document

    // Tree order, the root itself left out; a showing document before a hidden
    // one (the browser keeps background tabs in the tree). From the cache when
    // it has every node on the way, else node by node.
    ScreenElementPtr first_document(const Ref& root, const Cache* cache)
    {
        const auto children = [&](const Ref& node) {
            if (!cache) return children_of(bus_, node);
            std::vector<Ref> out;
            for (const std::string* path : cache->children(node.path)) out.push_back({node.app, *path});
            return out;
        };
        std::optional<Ref> hidden;
        std::vector<Ref> stack = children(root);
        std::reverse(stack.begin(), stack.end());
        int visited = 0;
        while (!stack.empty() && visited++ < SEARCH_LIMIT) {
            Ref node = std::move(stack.back());
            stack.pop_back();
            if ((cache ? cache->facts(node.path) : asked(bus_, node, Ask::Role)).role == ATSPI_ROLE_DOCUMENT_WEB) {
                const bool showing = cache ? cache->facts(node.path).has(ATSPI_STATE_SHOWING)
                                           : in_state(node, ATSPI_STATE_SHOWING);
                if (showing) return std::make_unique<AtspiElement>(std::move(node));
                if (!hidden) hidden = std::move(node);
                continue;  // a document's own frames are not the page
            }
            std::vector<Ref> more = children(node);
            stack.insert(stack.end(), std::make_move_iterator(more.rbegin()), std::make_move_iterator(more.rend()));
        }
        return hidden ? std::make_unique<AtspiElement>(std::move(*hidden)) : nullptr;
    }

    // Whether the node is in this state; a node that cannot say is not.
    bool in_state(const Ref& node, AtspiStateType state)
    {
        try {
            return asked(bus_, node, Ask::States).has(state);
        } catch (const std::exception&) {
            return false;
        }
    }

    // The process behind an application's bus name; none when the bus cannot say.
    std::optional<std::uint32_t> process_of(const std::string& app)
    {
        Message m = method(DBUS_SERVICE_DBUS, DBUS_PATH_DBUS, DBUS_INTERFACE_DBUS, "GetConnectionUnixProcessID");
        const char* name = app.c_str();
        dbus_message_append_args(m.get(), DBUS_TYPE_STRING, &name, DBUS_TYPE_INVALID);
        Message reply = reply_to(bus_, std::move(m));
        if (!failure_of(reply.get(), "u").empty()) return std::nullopt;
        DBusMessageIter args = args_of(reply.get());
        return basic_at<dbus_uint32_t>(&args);
    }

    // The application's own socket where it offers one (AT-SPI bridges do):
    // its replies then come straight from it, not passed on by the bus daemon.
    DBusConnection* connection_to(const std::string& app)
    {
        if (peer_app_ == app) return peer_ ? peer_ : bus_;
        close_peer();
        fresh_.reset();
        peer_app_ = app;
        Message reply = reply_to(
            bus_, method(app, ATSPI_DBUS_PATH_ROOT, ATSPI_DBUS_INTERFACE_APPLICATION, "GetApplicationBusAddress"));
        if (!failure_of(reply.get(), "s").empty()) return bus_;
        DBusMessageIter args = args_of(reply.get());
        DBusError error;
        dbus_error_init(&error);
        if (const char* address = string_at(&args); *address) peer_ = dbus_connection_open_private(address, &error);
        dbus_error_free(&error);
        return peer_ ? peer_ : bus_;
    }

    void close_peer()
    {
        if (!peer_) return;
        dbus_connection_close(peer_);
        dbus_connection_unref(peer_);
        peer_ = nullptr;
    }

    std::unique_lock<std::timed_mutex> turn_;
    DBusConnection* bus_ = nullptr;   // libatspi's, for the whole process
    DBusConnection* peer_ = nullptr;  // this harvest's own, to the one application it reads
    std::string peer_app_;
    std::optional<Cache> fresh_;  // from the document search, for the read that follows it
    X11Windows x11_;
};

}  // namespace

ScreenPlatformFactory system_screen()
{
    return [] { return std::make_unique<AtspiScreen>(); };
}

}  // namespace kestrova::context::platform
