// Linux desktops: the foreground window from X11, the page from the AT-SPI
// accessibility bus. Element names are read in tree order as a screen reader
// reads them; where a node has no name but offers the Text interface (how
// Chromium exposes a paragraph), its text stands in for the name.
//
// The bus is spoken to with libdbus directly. libatspi asks one question at a
// time and waits for each answer, about six for every node of a page. Here the
// browser's Collection interface lists the page's nodes in tree order, and
// which of them show and which are fields, in one request each; names, text
// and places on the screen are asked of the nodes that need them, all sent
// before the first answer is awaited, over the browser's own sockets. A read
// then costs what the browser spends on each message, not the waits.
#include "cloud_context/platform/screen_backend.h"
#include "cloud_context/text.h"
#include "x11_windows.h"

#include <QSet>

#include <atspi/atspi.h>
#include <dbus/dbus.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <initializer_list>
#include <iterator>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

namespace kestrova::cloud_context::platform {

namespace {

using Clock = std::chrono::steady_clock;
using Lines = std::vector<DBusConnection*>;  // connections to one application

// Harvests take turns: a capture worker abandoned after its time-out may still
// be reading when the next harvest starts, and both would use the connections
// of the process.
std::timed_mutex atspi_turn;
constexpr auto TURN_WAIT = std::chrono::seconds(3);
// The application read last and its own connections, kept for the process:
// Chromium's AT-SPI bridge goes on paying, on every message, for each
// connection it has ever had, so new ones for each read would slow the
// browser down for good.
struct {
    std::string app;
    Lines lines;
} peer;  // guarded by atspi_turn
constexpr std::size_t LINES = 4;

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

// Sends the n calls make(i) makes without waiting for any reply, and hands
// each reply to take(i, reply) as it comes: the application answers one after
// another and no round trip waits on another. The calls are spread over the
// lines, as an AT-SPI bridge takes one message from each of its connections
// on each pass of its main loop, and a pass costs the browser more than the
// answer does. A reply may be an error (a node that went away); no reply at
// all is the application failing, and ends the read.
template <typename Make, typename Take>
void exchange(const Lines& lines, std::size_t n, Make&& make, Take&& take, Clock::time_point deadline)
{
    constexpr std::size_t BATCH = 64;  // calls made between looks at what came back
    std::vector<std::unordered_map<dbus_uint32_t, std::size_t>> waiting(lines.size());
    for (std::size_t sent = 0, left = n;;) {
        for (const std::size_t stop = std::min(n, sent + BATCH); sent < stop; ++sent) {
            dbus_uint32_t serial = 0;
            if (!dbus_connection_send(lines[sent % lines.size()], make(sent).get(), &serial))
                throw std::runtime_error("out of memory");
            waiting[sent % lines.size()].emplace(serial, sent);
        }
        std::vector<pollfd> sockets;
        for (std::size_t k = 0; k < lines.size(); ++k) {
            while (DBusMessage* m = dbus_connection_pop_message(lines[k])) {
                const Message reply(m);
                const auto it = waiting[k].find(dbus_message_get_reply_serial(m));
                if (it == waiting[k].end()) continue;  // a signal, or the late reply to a read given up on
                take(it->second, m);
                waiting[k].erase(it);
                --left;
            }
            int fd = -1;
            if (!dbus_connection_get_is_connected(lines[k]) || !dbus_connection_get_socket(lines[k], &fd))
                throw std::runtime_error("the application closed its accessibility connection");
            const bool out = dbus_connection_has_messages_to_send(lines[k]);
            sockets.push_back({fd, static_cast<short>(out ? POLLIN | POLLOUT : POLLIN), 0});
        }
        if (left == 0) return;
        if (sent == n) {
            const auto wait = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (wait <= 0) throw std::runtime_error("the application did not answer in time");
            poll(sockets.data(), sockets.size(), static_cast<int>(std::min<long long>(wait, INT_MAX)));
        }
        for (DBusConnection* line : lines) dbus_connection_read_write(line, 0);
    }
}

Message reply_to(const Lines& lines, Message call, Clock::time_point deadline = Clock::now() + CALL_WAIT)
{
    Message reply;
    exchange(
        lines, 1, [&](std::size_t) { return std::move(call); },
        [&](std::size_t, DBusMessage* m) { reply.reset(dbus_message_ref(m)); }, deadline);
    return reply;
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

// A list of nodes; a null reference is a node gone meanwhile.
std::vector<Ref> refs_in(DBusMessage* reply)
{
    DBusMessageIter args = args_of(reply), list = inside(&args);
    std::vector<Ref> refs;
    while (dbus_message_iter_get_arg_type(&list) == DBUS_TYPE_STRUCT) {
        DBusMessageIter ref = inside(&list);
        std::string app = string_at(&ref);
        if (std::string path = string_at(&ref); path != ATSPI_DBUS_PATH_NULL) refs.push_back({app, std::move(path)});
    }
    return refs;
}

std::vector<Ref> children_of(const Lines& lines, const Ref& node)
{
    Message reply = reply_to(lines, method(node.app, node.path, ATSPI_DBUS_INTERFACE_ACCESSIBLE, "GetChildren"));
    if (const std::string failure = failure_of(reply.get(), "a(so)"); !failure.empty())
        throw std::runtime_error(failure);
    return refs_in(reply.get());
}

bool has(std::uint64_t states, AtspiStateType state) { return (states >> state) & 1U; }

// A Collection request for the root's descendants in tree order (the root
// itself left out) in all of these states and of any of these roles; every
// descendant when none are given.
Message matches(const Ref& root, std::initializer_list<AtspiStateType> states,
                std::initializer_list<AtspiRole> roles, std::size_t count = 0)
{
    Message m = method(root.app, root.path, ATSPI_DBUS_INTERFACE_COLLECTION, "GetMatches");
    dbus_uint32_t state_bits[2] = {}, role_bits[4] = {};
    for (const AtspiStateType s : states) state_bits[s / 32] |= 1U << (s % 32);
    for (const AtspiRole r : roles) role_bits[r / 32] |= 1U << (r % 32);
    // Each list is to be met in full, but the roles by any one of them; an
    // empty list is met by every node either way.
    const dbus_int32_t all = ATSPI_Collection_MATCH_ALL, any = ATSPI_Collection_MATCH_ANY;
    const dbus_int32_t limit = static_cast<dbus_int32_t>(count);  // 0: no limit
    const dbus_bool_t invert = FALSE, traverse = TRUE;
    const dbus_uint32_t order = ATSPI_Collection_SORT_ORDER_CANONICAL;
    DBusMessageIter args, rule, list;
    dbus_message_iter_init_append(m.get(), &args);
    dbus_message_iter_open_container(&args, DBUS_TYPE_STRUCT, nullptr, &rule);
    const auto add = [&](const char* type, const dbus_uint32_t* bits, int n, const dbus_int32_t* match) {
        dbus_message_iter_open_container(&rule, DBUS_TYPE_ARRAY, type, &list);
        for (int i = 0; i < n; ++i) dbus_message_iter_append_basic(&list, DBUS_TYPE_INT32, &bits[i]);
        dbus_message_iter_close_container(&rule, &list);
        dbus_message_iter_append_basic(&rule, DBUS_TYPE_INT32, match);
    };
    add("i", state_bits, 2, &all);
    add("{ss}", nullptr, 0, &all);  // attributes
    add("i", role_bits, 4, &any);
    add("s", nullptr, 0, &all);  // interfaces
    dbus_message_iter_append_basic(&rule, DBUS_TYPE_BOOLEAN, &invert);
    dbus_message_iter_close_container(&args, &rule);
    dbus_message_append_args(m.get(), DBUS_TYPE_UINT32, &order, DBUS_TYPE_INT32, &limit, DBUS_TYPE_BOOLEAN, &traverse,
                             DBUS_TYPE_INVALID);
    return m;
}

// One element of the page as it is read.
struct Node {
    Node(std::string p = {}) : path(std::move(p)) {}
    std::string path;
    QString name;
    std::uint32_t role = ATSPI_ROLE_INVALID;  // asked where it matters: of the fields and the root
    std::uint64_t states = 0;                 // a bit for each AtspiStateType
    QString text;                             // its Text content, where asked for
    std::optional<ScreenBox> box;
    std::string failure;  // why a question about it went unanswered
};

enum class Ask { Name, Role, States, Text, Box };
using Questions = std::vector<std::pair<std::size_t, Ask>>;  // which node, what of it

Message question(const std::string& app, const std::string& path, Ask what)
{
    if (what == Ask::Role || what == Ask::States)
        return method(app, path, ATSPI_DBUS_INTERFACE_ACCESSIBLE, what == Ask::Role ? "GetRole" : "GetState");
    const char *interface = ATSPI_DBUS_INTERFACE_ACCESSIBLE, *name = "Name";
    const dbus_int32_t from = 0, to = -1;
    const dbus_uint32_t coordinates = ATSPI_COORD_TYPE_SCREEN;
    if (what == Ask::Name) {
        Message m = method(app, path, DBUS_INTERFACE_PROPERTIES, "Get");
        dbus_message_append_args(m.get(), DBUS_TYPE_STRING, &interface, DBUS_TYPE_STRING, &name, DBUS_TYPE_INVALID);
        return m;
    }
    if (what == Ask::Text) {
        Message m = method(app, path, ATSPI_DBUS_INTERFACE_TEXT, "GetText");
        dbus_message_append_args(m.get(), DBUS_TYPE_INT32, &from, DBUS_TYPE_INT32, &to, DBUS_TYPE_INVALID);
        return m;
    }
    Message m = method(app, path, ATSPI_DBUS_INTERFACE_COMPONENT, "GetExtents");
    dbus_message_append_args(m.get(), DBUS_TYPE_UINT32, &coordinates, DBUS_TYPE_INVALID);
    return m;
}

void take(Node& node, Ask what, DBusMessage* reply)
{
    // A node without text or without a place on the screen has none to give
    // (the AT-SPI bridges answer so for an interface a node does not offer).
    if ((what == Ask::Text || what == Ask::Box) && (dbus_message_is_error(reply, DBUS_ERROR_UNKNOWN_METHOD) ||
                                                    dbus_message_is_error(reply, DBUS_ERROR_UNKNOWN_INTERFACE)))
        return;
    static constexpr const char* SIGNATURES[] = {"v", "u", "au", "s", "(iiii)"};
    if (std::string failure = failure_of(reply, SIGNATURES[int(what)]); !failure.empty()) {
        if (node.failure.empty()) node.failure = std::move(failure);
        return;
    }
    DBusMessageIter it = args_of(reply);
    if (what == Ask::Name) {
        DBusMessageIter value = inside(&it);
        if (dbus_message_iter_get_arg_type(&value) == DBUS_TYPE_STRING) node.name = QString::fromUtf8(string_at(&value));
    } else if (what == Ask::Role) {
        node.role = basic_at<dbus_uint32_t>(&it);
    } else if (what == Ask::States) {
        DBusMessageIter words = inside(&it);
        for (int shift = 0; shift < 64 && dbus_message_iter_get_arg_type(&words) == DBUS_TYPE_UINT32; shift += 32)
            node.states |= std::uint64_t(basic_at<dbus_uint32_t>(&words)) << shift;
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

// All the questions at once; a node with a question answered by an error is
// unreadable.
void ask(const Lines& lines, const std::string& app, std::vector<Node>& nodes, const Questions& questions,
         Clock::time_point deadline)
{
    exchange(
        lines, questions.size(),
        [&](std::size_t k) { return question(app, nodes[questions[k].first].path, questions[k].second); },
        [&](std::size_t k, DBusMessage* reply) { take(nodes[questions[k].first], questions[k].second, reply); },
        deadline);
}

bool is_field(std::uint32_t role)
{
    return role == ATSPI_ROLE_PASSWORD_TEXT || role == ATSPI_ROLE_ENTRY || role == ATSPI_ROLE_SPIN_BUTTON;
}

// The root and its descendants in tree order, child by child.
std::vector<Node> walked(const Lines& lines, const Ref& root)
{
    std::vector<Node> nodes;
    for (std::vector<Ref> stack{root}; !stack.empty() && nodes.size() < MAX_NODES;) {
        Ref node = std::move(stack.back());
        stack.pop_back();
        std::vector<Ref> children = children_of(lines, node);
        stack.insert(stack.end(), std::make_move_iterator(children.rbegin()), std::make_move_iterator(children.rend()));
        nodes.emplace_back(std::move(node.path));
    }
    return nodes;
}

// The root and its descendants in tree order (the reader looks at the first
// UIA_MAX_NODES only) with their names, which of them show, and the roles of
// the root and of the fields.
std::vector<Node> listed(const Lines& lines, const Ref& root, Clock::time_point deadline)
{
    const Message all = reply_to(lines, matches(root, {}, {}, MAX_NODES - 1), deadline);
    const bool collection = failure_of(all.get(), "a(so)").empty();
    std::vector<Node> nodes = collection ? std::vector<Node>{root.path} : walked(lines, root);
    if (collection)
        for (Ref& r : refs_in(all.get()))
            if (nodes.size() < MAX_NODES) nodes.emplace_back(std::move(r.path));
    Questions questions;
    if (!collection || nodes.size() == MAX_NODES) {
        // Node by node: an application without the Collection interface, or a
        // page longer than the reader looks at, whose lists would have the
        // browser go through all of it.
        for (std::size_t i = 0; i < nodes.size(); ++i)
            for (const Ask what : {Ask::Name, Ask::Role, Ask::States}) questions.emplace_back(i, what);
        ask(lines, root.app, nodes, questions, deadline);
        return nodes;
    }
    // The lists go first, for the browser to work through while the names
    // are still being sent.
    questions = {{0, Ask::Role}, {0, Ask::States}};  // the root is in neither
    for (std::size_t i = 0; i < nodes.size(); ++i) questions.emplace_back(i, Ask::Name);
    Message lists[2];  // which nodes show, which are fields
    exchange(
        lines, questions.size() + 2,
        [&](std::size_t k) {
            if (k == 0) return matches(root, {ATSPI_STATE_SHOWING}, {});
            if (k == 1) return matches(root, {}, {ATSPI_ROLE_ENTRY, ATSPI_ROLE_PASSWORD_TEXT, ATSPI_ROLE_SPIN_BUTTON});
            return question(root.app, nodes[questions[k - 2].first].path, questions[k - 2].second);
        },
        [&](std::size_t k, DBusMessage* reply) {
            if (k < 2) lists[k].reset(dbus_message_ref(reply));
            else take(nodes[questions[k - 2].first], questions[k - 2].second, reply);
        },
        deadline);
    for (const Message& list : lists)
        if (const std::string failure = failure_of(list.get(), "a(so)"); !failure.empty())
            throw std::runtime_error(failure);
    std::unordered_map<std::string_view, std::size_t> index;
    for (std::size_t i = 1; i < nodes.size(); ++i) index.emplace(nodes[i].path, i);
    for (const Ref& r : refs_in(lists[0].get()))
        if (const auto i = index.find(r.path); i != index.end())
            nodes[i->second].states |= std::uint64_t(1) << ATSPI_STATE_SHOWING;
    questions.clear();
    for (const Ref& r : refs_in(lists[1].get()))
        if (const auto i = index.find(r.path); i != index.end()) questions.emplace_back(i->second, Ask::Role);
    ask(lines, root.app, nodes, questions, deadline);
    return nodes;
}

ElementFacts element_of(const Node& n)
{
    ElementFacts e;
    e.name = n.name;
    e.secret = n.role == ATSPI_ROLE_PASSWORD_TEXT;
    e.field = is_field(n.role);
    if (e.field && !e.secret)
        e.value = n.text;
    else if (!e.field && e.name.trimmed().isEmpty())
        e.name = n.text;
    return e;
}

// Whether an element with something to say shows it: not known yet, shown,
// hidden, or saying again what an earlier element shows.
enum class Seen { Open, Shown, Hidden, Repeat };
constexpr int LAST_ROUND = 3;  // from this round on, every open element is placed at once

// What each element shows, given where the page and the elements are. Placing
// an element costs the browser a message, and pages say most things twice (a
// table cell, then the text inside it). The reader leaves out a text it
// already has, so an element saying what an earlier one shows changes nothing
// it takes and is not placed (its text stands as it is); the next element with
// a text is placed only once those before it turned out hidden.
std::vector<QString> shown_texts(const Lines& lines, const std::string& app, std::vector<Node>& nodes,
                                 Clock::time_point deadline)
{
    std::vector<ElementFacts> elements(nodes.size());
    std::vector<QString> shows(nodes.size()), says(nodes.size());
    std::vector<Seen> seen(nodes.size(), Seen::Open);
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        elements[i] = element_of(nodes[i]);
        // One unreadable node; the others are still read.
        if (nodes[i].failure.empty()) says[i] = strip(shows[i] = shown_text(elements[i], std::nullopt));
    }
    std::optional<ScreenBox> page;
    for (int round = 0;; ++round) {
        Questions questions;
        if (round == 0 && says[0].isEmpty()) questions.emplace_back(0, Ask::Box);  // the page
        QSet<QString> shown, placing;
        for (std::size_t i = 0; i < nodes.size(); ++i) {
            if (says[i].isEmpty() || seen[i] == Seen::Hidden) continue;
            if (seen[i] == Seen::Shown) {
                shown.insert(says[i]);
            } else if (shown.contains(says[i])) {
                seen[i] = Seen::Repeat;
            } else if (seen[i] == Seen::Open && (round >= LAST_ROUND || !placing.contains(says[i]))) {
                placing.insert(says[i]);
                questions.emplace_back(i, Ask::Box);
            }
        }
        if (questions.empty()) return shows;
        ask(lines, app, nodes, questions, deadline);
        if (round == 0) page = nodes[0].box;
        for (const auto& [i, what] : questions) {
            if (says[i].isEmpty()) continue;
            elements[i].box = nodes[i].box;
            elements[i].showing = has(nodes[i].states, ATSPI_STATE_SHOWING);
            shows[i] = nodes[i].failure.empty() ? shown_text(elements[i], page) : QString();
            seen[i] = strip(shows[i]).isEmpty() ? Seen::Hidden : Seen::Shown;
        }
    }
}

// At most this many elements are asked what they hold: a page of more
// buttons, links, tabs, rows and dialogs than this is read as text alone.
constexpr std::size_t MAX_STRUCTURAL = 600;

// What each node is for the recogniser (its kind and states, and the
// nearest node it is inside that has a kind), asked of the page in a few
// Collection requests: one per kind, then, for each node of a kind, its
// descendants (in tree order a node's descendants follow it). Nothing when a
// request fails or the page has too many such nodes: the text alone is read.
std::vector<ElementRole> roles_of(const Lines& lines, const Ref& root, const std::vector<Node>& nodes,
                                  Clock::time_point deadline)
{
    struct Ask {
        std::initializer_list<AtspiStateType> states;
        std::initializer_list<AtspiRole> roles;
    };
    enum { TAB, SHOWN_TAB, DIALOG, MODAL, TOOLTIP, BUTTON, LINK, LIST_ITEM, ROW, HEADING, COUNT };
    const Ask asks[COUNT] = {
        {{}, {ATSPI_ROLE_PAGE_TAB}},
        {{ATSPI_STATE_SELECTED}, {ATSPI_ROLE_PAGE_TAB}},
        {{}, {ATSPI_ROLE_DIALOG, ATSPI_ROLE_ALERT}},
        {{ATSPI_STATE_MODAL}, {ATSPI_ROLE_DIALOG, ATSPI_ROLE_ALERT}},
        {{}, {ATSPI_ROLE_TOOL_TIP}},
        {{}, {ATSPI_ROLE_PUSH_BUTTON, ATSPI_ROLE_TOGGLE_BUTTON}},
        {{}, {ATSPI_ROLE_LINK}},
        {{}, {ATSPI_ROLE_LIST_ITEM}},
        {{}, {ATSPI_ROLE_TABLE_ROW}},
        {{}, {ATSPI_ROLE_HEADING}},
    };
    std::vector<ElementRole> roles(nodes.size());
    std::unordered_map<std::string_view, std::size_t> index;
    for (std::size_t i = 1; i < nodes.size(); ++i) index.emplace(nodes[i].path, i);
    std::vector<Message> found(COUNT);
    bool failed = false;
    exchange(
        lines, COUNT, [&](std::size_t k) { return matches(root, asks[k].states, asks[k].roles); },
        [&](std::size_t k, DBusMessage* reply) { found[k].reset(dbus_message_ref(reply)); }, deadline);
    std::vector<std::size_t> structural;
    for (int k = 0; k < COUNT; ++k) {
        if (!found[std::size_t(k)] || !failure_of(found[std::size_t(k)].get(), "a(so)").empty()) {
            failed = true;
            break;
        }
        for (const Ref& r : refs_in(found[std::size_t(k)].get())) {
            const auto i = index.find(r.path);
            if (i == index.end()) continue;
            ElementRole& role = roles[i->second];
            switch (k) {
            case TAB: role.kind = PieceKind::tab; break;
            case SHOWN_TAB: role.selected = true; break;
            case DIALOG: role.kind = PieceKind::dialog; break;
            case MODAL: role.modal = true; break;
            case TOOLTIP: role.kind = PieceKind::tooltip; break;
            case BUTTON: role.kind = PieceKind::button; break;
            case LINK: role.kind = PieceKind::link; break;
            case LIST_ITEM: role.kind = PieceKind::list_item; break;
            case ROW: role.kind = PieceKind::row; break;
            case HEADING: role.kind = PieceKind::heading; break;
            }
        }
    }
    for (std::size_t i = 1; i < nodes.size(); ++i)
        if (roles[i].kind) structural.push_back(i);
    if (failed || structural.size() > MAX_STRUCTURAL) return {};
    // How many descendants each one has: they are the nodes right after it.
    std::vector<std::size_t> ends(nodes.size());
    exchange(
        lines, structural.size(),
        [&](std::size_t k) { return matches(Ref{root.app, nodes[structural[k]].path}, {}, {}); },
        [&](std::size_t k, DBusMessage* reply) {
            const std::size_t at = structural[k];
            ends[at] = failure_of(reply, "a(so)").empty() ? at + refs_in(reply).size() : at;
        },
        deadline);
    std::vector<std::size_t> open;  // the nodes with a kind that hold the current one
    for (std::size_t i = 1; i < nodes.size(); ++i) {
        while (!open.empty() && ends[open.back()] < i) open.pop_back();
        roles[i].parent = open.empty() ? -1 : int(open.back());
        if (roles[i].kind && ends[i] > i) open.push_back(i);
    }
    return roles;
}

class AtspiElement final : public ScreenElement {
public:
    explicit AtspiElement(Ref r) : ref(std::move(r)) {}
    const Ref ref;
};

const Ref& ref_of(const ScreenElement& e) { return static_cast<const AtspiElement&>(e).ref; }

class AtspiNames final : public CachedElements {
public:
    AtspiNames(std::vector<QString> names, std::vector<ElementRole> roles)
        : names_(std::move(names)), roles_(std::move(roles))
    {
    }
    int length() const override { return static_cast<int>(names_.size()); }
    QString cached_name(int i) override { return names_.at(static_cast<std::size_t>(i)); }
    ElementRole cached_role(int i) override
    {
        return static_cast<std::size_t>(i) < roles_.size() ? roles_[static_cast<std::size_t>(i)] : ElementRole{};
    }

private:
    std::vector<QString> names_;
    std::vector<ElementRole> roles_;
};

class AtspiScreen final : public ScreenPlatform {
public:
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

    QString automation_failed(const QString& failure) const override
    {
        return QStringLiteral("the desktop's display cannot be reached (%1). Start Kestrova Cloud from within the "
                              "desktop session, then try again.")
            .arg(failure);
    }

    void load() override
    {
        turn_ = std::unique_lock(atspi_turn, TURN_WAIT);
        if (!turn_.owns_lock()) throw ScreenBusy();
        // libatspi finds the bus (the X root window's AT_SPI_BUS, else the
        // session bus's org.a11y.Bus) and keeps one connection to it for the
        // process. Nothing else of libatspi is started, so no main loop of
        // this program ever sees the bus.
        DBusConnection* bus = atspi_get_a11y_bus();
        if (!bus) throw std::runtime_error("no accessibility bus on this desktop session");
        bus_ = {bus};
    }

    void open_reader() override
    {
        if (!x11_.connected()) throw std::runtime_error("cannot open the X display");
    }

    std::uintptr_t foreground_window() override { return x11_.active_window(); }

    void wake_page_tree(std::uintptr_t) override {}  // AT-SPI browsers build their tree up front

    ScreenElementPtr window_element(std::uintptr_t window) override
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
                const int score = (active(frame) ? 2 : 0) + (!title.isEmpty() && name_of(frame) == title ? 1 : 0);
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

    ScreenElementPtr find_page(const ScreenElement& root) override
    {
        // The first document in tree order that shows, else the first at all
        // (the browser keeps background tabs in the tree): one request each,
        // which the browser ends at the first it meets.
        const Ref& top = ref_of(root);
        const Lines& lines = connection_to(top.app);
        for (const bool showing : {true, false}) {
            const Message found = reply_to(lines, showing ? matches(top, {ATSPI_STATE_SHOWING}, {ATSPI_ROLE_DOCUMENT_WEB}, 1)
                                                          : matches(top, {}, {ATSPI_ROLE_DOCUMENT_WEB}, 1));
            if (const std::string failure = failure_of(found.get(), "a(so)"); !failure.empty())
                throw std::runtime_error(failure);
            if (std::vector<Ref> documents = refs_in(found.get()); !documents.empty())
                return std::make_unique<AtspiElement>(Ref{top.app, std::move(documents.front().path)});
        }
        return nullptr;
    }

    std::unique_ptr<CachedElements> read_subtree(const ScreenElement& root) override
    {
        const Ref& top = ref_of(root);
        const Lines& lines = connection_to(top.app);
        const auto deadline = Clock::now() + READ_WAIT;
        std::vector<Node> nodes = listed(lines, top, deadline);
        // A field's text is what was typed into it, and never a password's; a
        // node with no name of its own is read by its text.
        Questions questions;
        for (std::size_t i = 0; i < nodes.size(); ++i) {
            const Node& n = nodes[i];
            if (is_field(n.role) ? n.role != ATSPI_ROLE_PASSWORD_TEXT : n.name.trimmed().isEmpty())
                questions.emplace_back(i, Ask::Text);
        }
        ask(lines, top.app, nodes, questions, deadline);
        std::vector<QString> names = shown_texts(lines, top.app, nodes, deadline);
        // What each node is, where the page has the Collection interface to ask it of.
        std::vector<ElementRole> roles;
        if (nodes.size() < MAX_NODES) {
            try {
                roles = roles_of(lines, top, nodes, deadline);
            } catch (const std::exception&) {
                roles.clear();  // the text alone is read
            }
        }
        return std::make_unique<AtspiNames>(std::move(names), std::move(roles));
    }

    QString window_title(std::uintptr_t window) override
    {
        return QString::fromStdString(x11_.title(static_cast<std::uint32_t>(window)));
    }

    void wait_ms(int ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

private:
    QString name_of(const Ref& r)
    {
        Node node;
        take(node, Ask::Name, reply_to(bus_, question(r.app, r.path, Ask::Name)).get());
        if (!node.failure.empty()) throw std::runtime_error(node.failure);
        return node.name;
    }

    // A frame that cannot say is not the active one.
    bool active(const Ref& r)
    {
        Node node;
        take(node, Ask::States, reply_to(bus_, question(r.app, r.path, Ask::States)).get());
        return node.failure.empty() && has(node.states, ATSPI_STATE_ACTIVE);
    }

    // The process behind an application's bus name; none when the bus cannot say.
    std::optional<std::uint32_t> process_of(const std::string& app)
    {
        Message m = method(DBUS_SERVICE_DBUS, DBUS_PATH_DBUS, DBUS_INTERFACE_DBUS, "GetConnectionUnixProcessID");
        const char* name = app.c_str();
        dbus_message_append_args(m.get(), DBUS_TYPE_STRING, &name, DBUS_TYPE_INVALID);
        const Message reply = reply_to(bus_, std::move(m));
        if (!failure_of(reply.get(), "u").empty()) return std::nullopt;
        DBusMessageIter args = args_of(reply.get());
        return basic_at<dbus_uint32_t>(&args);
    }

    // The application's own socket where it offers one (AT-SPI bridges do):
    // its replies then come straight from it, not passed on by the bus daemon.
    const Lines& connection_to(const std::string& app)
    {
        if (peer.app == app && std::all_of(peer.lines.begin(), peer.lines.end(), dbus_connection_get_is_connected))
            return peer.lines.empty() ? bus_ : peer.lines;
        for (DBusConnection* line : peer.lines) {
            dbus_connection_close(line);
            dbus_connection_unref(line);
        }
        peer = {app, {}};
        const Message reply = reply_to(
            bus_, method(app, ATSPI_DBUS_PATH_ROOT, ATSPI_DBUS_INTERFACE_APPLICATION, "GetApplicationBusAddress"));
        if (!failure_of(reply.get(), "s").empty()) return bus_;
        DBusMessageIter args = args_of(reply.get());
        for (const std::string address = string_at(&args); !address.empty() && peer.lines.size() < LINES;) {
            DBusError error;
            dbus_error_init(&error);
            DBusConnection* line = dbus_connection_open_private(address.c_str(), &error);
            dbus_error_free(&error);
            if (!line) break;
            peer.lines.push_back(line);
        }
        return peer.lines.empty() ? bus_ : peer.lines;
    }

    std::unique_lock<std::timed_mutex> turn_;
    Lines bus_;  // libatspi's connection, for the whole process
    X11Windows x11_;
};

}  // namespace

QString system_screen_name() { return QStringLiteral("screen reader"); }

ScreenPlatformFactory system_screen()
{
    return [] { return std::make_unique<AtspiScreen>(); };
}

}  // namespace kestrova::cloud_context::platform
