// Linux desktops: the foreground window from X11, the page from the AT-SPI
// accessibility bus. Element names are read in tree order as a screen reader
// reads them; where a node has no name but offers the Text interface (how
// Chromium exposes a paragraph), its text stands in for the name.
//
// The bus is spoken to with libdbus directly. libatspi asks one question at a
// time and waits for each answer, and on first meeting an application it
// makes an object of every node the application has: thousands of round trips
// a page, and a quarter of a second before a new process reads anything. Here
// a page costs one request for what the browser's accessibility bridge keeps
// of each node (name, role, states, place in the tree, read afresh when asked),
// then the text and the position of the nodes that need them, all sent before
// the first answer is awaited, over the browser's own socket where it has one.
#include "cloud_context/platform/screen_backend.h"
#include "x11_windows.h"

#include <atspi/atspi.h>
#include <dbus/dbus.h>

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

constexpr QChar OBJECT_REPLACEMENT(0xFFFC);  // where a child object sits in its parent's text
constexpr const char* CACHE_PATH = "/org/a11y/atspi/cache";
constexpr const char* CACHE_ITEMS = "a((so)(so)(so)iiassusau)";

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

Message reply_to(DBusConnection* bus, Message call, Clock::time_point deadline)
{
    std::vector<Message> calls;
    calls.push_back(std::move(call));
    return std::move(exchange(bus, calls, deadline).front());
}

bool answered(DBusMessage* reply, const char* signature)
{
    return dbus_message_get_type(reply) == DBUS_MESSAGE_TYPE_METHOD_RETURN && dbus_message_has_signature(reply, signature);
}

// The reply, or the failure's own message as an exception.
Message call(DBusConnection* bus, Message m, const char* signature)
{
    const std::string member = dbus_message_get_member(m.get());
    Message reply = reply_to(bus, std::move(m), Clock::now() + CALL_WAIT);
    if (dbus_message_get_type(reply.get()) == DBUS_MESSAGE_TYPE_ERROR) {
        const char* text = nullptr;
        dbus_message_get_args(reply.get(), nullptr, DBUS_TYPE_STRING, &text, DBUS_TYPE_INVALID);
        throw std::runtime_error(text && *text ? text : dbus_message_get_error_name(reply.get()));
    }
    if (!answered(reply.get(), signature)) throw std::runtime_error("unexpected reply to " + member);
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

bool has(std::uint64_t states, AtspiStateType state) { return (states >> state) & 1U; }

// What an application says of one node.
struct Facts {
    QString name;
    std::uint32_t role = ATSPI_ROLE_INVALID;
    std::uint64_t states = 0;
    bool text = false;       // offers the Text interface
    bool component = false;  // offers the Component interface: a place on the screen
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

// A node as the application's cache gives it: its facts and its place.
struct Item {
    Facts facts;
    std::string parent;
    std::int32_t index = -1;     // among its parent's children
    std::int32_t children = -1;  // how many it has; -1 when not told
};

// Every node the application's accessibility bridge keeps, in one request;
// nothing from an application that keeps none.
std::unordered_map<std::string, Item> cache_of(DBusConnection* bus, const std::string& app, Clock::time_point deadline)
{
    std::unordered_map<std::string, Item> items;
    Message reply = reply_to(bus, method(app, CACHE_PATH, ATSPI_DBUS_INTERFACE_CACHE, "GetItems"), deadline);
    if (!answered(reply.get(), CACHE_ITEMS)) return items;
    DBusMessageIter args = args_of(reply.get()), list = inside(&args);
    while (dbus_message_iter_get_arg_type(&list) == DBUS_TYPE_STRUCT) {
        DBusMessageIter f = inside(&list);
        std::string path = ref_at(&f).path;
        ref_at(&f);  // its application
        Item item;
        item.parent = ref_at(&f).path;
        item.index = basic_at<dbus_int32_t>(&f);
        item.children = basic_at<dbus_int32_t>(&f);
        interfaces_at(&f, item.facts);
        item.facts.name = QString::fromUtf8(string_at(&f));
        item.facts.role = basic_at<dbus_uint32_t>(&f);
        string_at(&f);  // its description
        item.facts.states = states_at(&f);
        items.insert_or_assign(std::move(path), std::move(item));
    }
    return items;
}

// The subtree in tree order (root first, depth first) as the cache places its
// nodes; empty unless every node met has each of its children there exactly
// once, which a bridge still catching up with a changing page may not.
std::vector<std::string> cached_order(const std::unordered_map<std::string, Item>& items, const std::string& root)
{
    static const std::string twice;  // a place two nodes claim
    std::unordered_map<std::string_view, std::vector<const std::string*>> places;
    for (const auto& [path, item] : items) {
        if (item.index < 0) continue;
        auto& seats = places[item.parent];
        if (seats.size() <= std::size_t(item.index)) seats.resize(std::size_t(item.index) + 1);
        seats[std::size_t(item.index)] = seats[std::size_t(item.index)] ? &twice : &path;
    }
    std::vector<std::string> order;
    std::vector<const std::string*> stack{&root};
    while (!stack.empty() && order.size() < std::size_t(UIA_MAX_NODES)) {
        const std::string& node = *stack.back();
        stack.pop_back();
        const auto item = items.find(node);
        if (item == items.end() || item->second.children < 0) return {};
        const auto n = std::size_t(item->second.children);
        const auto seats = places.find(node);
        if (n > 0 && (seats == places.end() || seats->second.size() != n)) return {};
        for (std::size_t i = n; i-- > 0;) {
            if (!seats->second[i] || seats->second[i] == &twice) return {};
            stack.push_back(seats->second[i]);
        }
        order.push_back(node);
    }
    return order;
}

std::vector<Ref> children_of(DBusConnection* bus, const Ref& node)
{
    return refs_of(call(bus, method(node.app, node.path, ATSPI_DBUS_INTERFACE_ACCESSIBLE, "GetChildren"), "a(so)").get());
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
    const auto list = [&](const char* type, int zeros) {
        DBusMessageIter items;
        dbus_message_iter_open_container(&rule, DBUS_TYPE_ARRAY, type, &items);
        for (int i = 0; i < zeros; ++i) dbus_message_iter_append_basic(&items, DBUS_TYPE_INT32, &zero);
        dbus_message_iter_close_container(&rule, &items);
        dbus_message_iter_append_basic(&rule, DBUS_TYPE_INT32, &all);
    };
    list("i", 2);     // states, as a bit set
    list("{ss}", 0);  // attributes
    list("i", 4);     // roles, as a bit set
    list("s", 0);     // interfaces
    dbus_message_iter_append_basic(&rule, DBUS_TYPE_BOOLEAN, &invert);
    dbus_message_iter_close_container(&args, &rule);
    dbus_message_append_args(m.get(), DBUS_TYPE_UINT32, &order, DBUS_TYPE_INT32, &count, DBUS_TYPE_BOOLEAN, &traverse,
                             DBUS_TYPE_INVALID);
    return m;
}

// The subtree in tree order from the application itself, for when its cache
// does not hold all of it: one Collection request (it leaves the root out),
// else child by child.
std::vector<std::string> listed_order(DBusConnection* bus, const Ref& root, Clock::time_point deadline)
{
    std::vector<std::string> order{root.path};
    Message matches = reply_to(bus, match_everything(root), deadline);
    if (answered(matches.get(), "a(so)")) {
        for (Ref& r : refs_of(matches.get()))
            if (order.size() < std::size_t(UIA_MAX_NODES)) order.push_back(std::move(r.path));
        return order;
    }
    order.clear();
    std::vector<Ref> stack{root};
    while (!stack.empty() && order.size() < std::size_t(UIA_MAX_NODES)) {
        Ref node = std::move(stack.back());
        stack.pop_back();
        std::vector<Ref> children = children_of(bus, node);
        order.push_back(std::move(node.path));
        std::move(children.rbegin(), children.rend(), std::back_inserter(stack));
    }
    return order;
}

// One element of the page as it is read.
struct Node {
    std::string path;
    Facts facts;
    QString text;  // its Text content, where it was asked for
    std::optional<ScreenBox> box;
    bool failed = false;  // some question about it was answered with an error
};

enum class Ask { Name, Role, States, Interfaces, Text, Box };

Message question(const std::string& app, const std::string& path, Ask what)
{
    switch (what) {
    case Ask::Name: {
        Message m = method(app, path, DBUS_INTERFACE_PROPERTIES, "Get");
        const char *interface = ATSPI_DBUS_INTERFACE_ACCESSIBLE, *property = "Name";
        dbus_message_append_args(m.get(), DBUS_TYPE_STRING, &interface, DBUS_TYPE_STRING, &property, DBUS_TYPE_INVALID);
        return m;
    }
    case Ask::Role: return method(app, path, ATSPI_DBUS_INTERFACE_ACCESSIBLE, "GetRole");
    case Ask::States: return method(app, path, ATSPI_DBUS_INTERFACE_ACCESSIBLE, "GetState");
    case Ask::Interfaces: return method(app, path, ATSPI_DBUS_INTERFACE_ACCESSIBLE, "GetInterfaces");
    case Ask::Text: {
        Message m = method(app, path, ATSPI_DBUS_INTERFACE_TEXT, "GetText");
        const dbus_int32_t from = 0, to = -1;
        dbus_message_append_args(m.get(), DBUS_TYPE_INT32, &from, DBUS_TYPE_INT32, &to, DBUS_TYPE_INVALID);
        return m;
    }
    case Ask::Box: break;
    }
    Message m = method(app, path, ATSPI_DBUS_INTERFACE_COMPONENT, "GetExtents");
    const dbus_uint32_t coordinates = ATSPI_COORD_TYPE_SCREEN;
    dbus_message_append_args(m.get(), DBUS_TYPE_UINT32, &coordinates, DBUS_TYPE_INVALID);
    return m;
}

// Takes in one reply; a node whose question was answered with an error is unreadable.
void take(Node& node, Ask what, DBusMessage* reply)
{
    static constexpr const char* SIGNATURES[] = {"v", "u", "au", "as", "s", "(iiii)"};
    if (!answered(reply, SIGNATURES[int(what)])) {
        node.failed = true;
        return;
    }
    DBusMessageIter it = args_of(reply);
    switch (what) {
    case Ask::Name: {
        DBusMessageIter value = inside(&it);
        if (dbus_message_iter_get_arg_type(&value) == DBUS_TYPE_STRING)
            node.facts.name = QString::fromUtf8(string_at(&value));
        else
            node.failed = true;
        break;
    }
    case Ask::Role: node.facts.role = basic_at<dbus_uint32_t>(&it); break;
    case Ask::States: node.facts.states = states_at(&it); break;
    case Ask::Interfaces: interfaces_at(&it, node.facts); break;
    case Ask::Text:
        // Without the placeholders of its child objects; those are read on their own.
        node.text = QString::fromUtf8(string_at(&it)).remove(OBJECT_REPLACEMENT);
        break;
    case Ask::Box: {
        DBusMessageIter rect = inside(&it);
        ScreenBox b;
        b.left = basic_at<dbus_int32_t>(&rect);
        b.top = basic_at<dbus_int32_t>(&rect);
        b.width = basic_at<dbus_int32_t>(&rect);
        b.height = basic_at<dbus_int32_t>(&rect);
        node.box = b;
        break;
    }
    }
}

// The same question about each of these nodes, all asked at once.
void ask(DBusConnection* bus, const std::string& app, std::vector<Node>& nodes, const std::vector<std::size_t>& which,
         Ask what, Clock::time_point deadline)
{
    std::vector<Message> calls;
    calls.reserve(which.size());
    for (const std::size_t i : which) calls.push_back(question(app, nodes[i].path, what));
    const std::vector<Message> replies = exchange(bus, calls, deadline);
    for (std::size_t k = 0; k < which.size(); ++k) take(nodes[which[k]], what, replies[k].get());
}

bool is_field(std::uint32_t role)
{
    return role == ATSPI_ROLE_PASSWORD_TEXT || role == ATSPI_ROLE_ENTRY || role == ATSPI_ROLE_SPIN_BUTTON;
}

// A field's text is what was typed into it, and never a password's; a node
// with no name of its own is read by its text.
bool text_wanted(const Facts& f)
{
    if (!f.text) return false;
    return is_field(f.role) ? f.role != ATSPI_ROLE_PASSWORD_TEXT : f.name.trimmed().isEmpty();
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
    explicit AtspiElement(Ref r) : ref_(std::move(r)) {}
    const Ref& ref() const { return ref_; }

private:
    Ref ref_;
};

const Ref& ref_of(const ScreenElement& e) { return static_cast<const AtspiElement&>(e).ref(); }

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
            if (pid) {
                try {
                    if (process_of(app.app) != *pid) continue;
                } catch (const std::exception&) {
                    continue;
                }
            }
            for (Ref& frame : children_of(bus_, app)) {
                if (pid) ++frames_of_process;
                const int score = (has_state(frame, ATSPI_STATE_ACTIVE) ? 2 : 0) +
                                  (!title.isEmpty() && name_of(frame) == title ? 1 : 0);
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
        // Tree order, the root itself left out; a showing document before a
        // hidden one (the browser keeps background tabs in the tree).
        std::optional<Ref> hidden;
        std::vector<Ref> stack = children_of(bus_, ref_of(root));
        std::reverse(stack.begin(), stack.end());
        int visited = 0;
        while (!stack.empty() && visited++ < SEARCH_LIMIT) {
            Ref node = std::move(stack.back());
            stack.pop_back();
            Message role = call(bus_, method(node.app, node.path, ATSPI_DBUS_INTERFACE_ACCESSIBLE, "GetRole"), "u");
            DBusMessageIter it = args_of(role.get());
            if (basic_at<dbus_uint32_t>(&it) == ATSPI_ROLE_DOCUMENT_WEB) {
                if (has_state(node, ATSPI_STATE_SHOWING)) return std::make_unique<AtspiElement>(std::move(node));
                if (!hidden) hidden = std::move(node);
                continue;  // a document's own frames are not the page
            }
            std::vector<Ref> children = children_of(bus_, node);
            std::move(children.rbegin(), children.rend(), std::back_inserter(stack));
        }
        return hidden ? std::make_unique<AtspiElement>(std::move(*hidden)) : nullptr;
    }

    std::unique_ptr<CachedElements> find_all_build_cache(const ScreenElement& root) override
    {
        // The reader looks at the first UIA_MAX_NODES elements only; reading
        // further would only cost the browser's time.
        const Ref& top = ref_of(root);
        DBusConnection* app = connection_to(top.app);
        const auto deadline = Clock::now() + READ_WAIT;
        const std::unordered_map<std::string, Item> items = cache_of(app, top.app, deadline);
        std::vector<std::string> order = cached_order(items, top.path);
        if (order.empty()) order = listed_order(app, top, deadline);

        std::vector<Node> nodes(order.size());
        std::vector<std::size_t> unknown;
        for (std::size_t i = 0; i < nodes.size(); ++i) {
            nodes[i].path = std::move(order[i]);
            if (const auto item = items.find(nodes[i].path); item != items.end())
                nodes[i].facts = item->second.facts;
            else
                unknown.push_back(i);
        }
        for (const Ask what : {Ask::Name, Ask::Role, Ask::States, Ask::Interfaces})
            ask(app, top.app, nodes, unknown, what, deadline);

        std::vector<std::size_t> to_read;
        for (std::size_t i = 0; i < nodes.size(); ++i)
            if (!nodes[i].failed && text_wanted(nodes[i].facts)) to_read.push_back(i);
        ask(app, top.app, nodes, to_read, Ask::Text, deadline);

        // Where the page is (the root's box), and where each element with
        // something to say is: only those are worth asking.
        std::vector<ElementFacts> elements(nodes.size());
        std::vector<std::size_t> to_place;
        for (std::size_t i = 0; i < nodes.size(); ++i) {
            elements[i] = element_of(nodes[i]);
            if (nodes[i].facts.component && (i == 0 || (!nodes[i].failed && says_something(elements[i]))))
                to_place.push_back(i);
        }
        ask(app, top.app, nodes, to_place, Ask::Box, deadline);
        const std::optional<ScreenBox> page = nodes.empty() ? std::nullopt : nodes[0].box;

        std::vector<QString> names;
        names.reserve(nodes.size());
        for (std::size_t i = 0; i < nodes.size(); ++i) {
            ElementFacts& e = elements[i];
            if (says_something(e)) {
                e.box = nodes[i].box;
                e.showing = has(nodes[i].facts.states, ATSPI_STATE_SHOWING);
            }
            // One unreadable node; the others are still read.
            names.push_back(nodes[i].failed ? QString() : shown_text(e, page));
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

    QString name_of(const Ref& node)
    {
        Message m = method(node.app, node.path, DBUS_INTERFACE_PROPERTIES, "Get");
        const char *interface = ATSPI_DBUS_INTERFACE_ACCESSIBLE, *property = "Name";
        dbus_message_append_args(m.get(), DBUS_TYPE_STRING, &interface, DBUS_TYPE_STRING, &property, DBUS_TYPE_INVALID);
        Message reply = call(bus_, std::move(m), "v");
        DBusMessageIter args = args_of(reply.get()), value = inside(&args);
        return dbus_message_iter_get_arg_type(&value) == DBUS_TYPE_STRING ? QString::fromUtf8(string_at(&value))
                                                                           : QString();
    }

    bool has_state(const Ref& node, AtspiStateType state)
    {
        try {
            Message reply = call(bus_, method(node.app, node.path, ATSPI_DBUS_INTERFACE_ACCESSIBLE, "GetState"), "au");
            DBusMessageIter args = args_of(reply.get());
            return has(states_at(&args), state);
        } catch (const std::exception&) {
            return false;
        }
    }

    std::uint32_t process_of(const std::string& app)
    {
        Message m = method(DBUS_SERVICE_DBUS, DBUS_PATH_DBUS, DBUS_INTERFACE_DBUS, "GetConnectionUnixProcessID");
        const char* name = app.c_str();
        dbus_message_append_args(m.get(), DBUS_TYPE_STRING, &name, DBUS_TYPE_INVALID);
        Message reply = call(bus_, std::move(m), "u");
        DBusMessageIter args = args_of(reply.get());
        return basic_at<dbus_uint32_t>(&args);
    }

    // The application's own socket where it offers one (AT-SPI bridges do):
    // its replies then come straight from it, not passed on by the bus daemon.
    DBusConnection* connection_to(const std::string& app)
    {
        if (peer_ && peer_app_ == app && dbus_connection_get_is_connected(peer_)) return peer_;
        close_peer();
        try {
            Message reply = call(
                bus_, method(app, ATSPI_DBUS_PATH_ROOT, ATSPI_DBUS_INTERFACE_APPLICATION, "GetApplicationBusAddress"),
                "s");
            DBusMessageIter args = args_of(reply.get());
            const std::string address = string_at(&args);
            DBusError error;
            dbus_error_init(&error);
            if (!address.empty()) peer_ = dbus_connection_open_private(address.c_str(), &error);
            dbus_error_free(&error);
            peer_app_ = app;
        } catch (const std::exception&) {
        }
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
    DBusConnection* bus_ = nullptr;  // libatspi's, for the whole process
    DBusConnection* peer_ = nullptr;  // this harvest's own, to one application
    std::string peer_app_;
    X11Windows x11_;
};

}  // namespace

ScreenPlatformFactory system_screen()
{
    return [] { return std::make_unique<AtspiScreen>(); };
}

}  // namespace kestrova::context::platform
