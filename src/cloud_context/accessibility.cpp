#include "accessibility.h"

#include "text.h"

#include <QSet>

#include <algorithm>

namespace kestrova::cloud_context {

namespace {

QString what_of(const std::exception& e) { return QString::fromUtf8(e.what()); }

QString no_readable_text()
{
    return QStringLiteral("the window exposed no readable text. If this is Chrome or Edge, open a new tab, go to %1 "
                          "and tick 'Native accessibility API support', then try again.")
        .arg(QString::fromLatin1(BROWSER_ACCESSIBILITY_PAGE));
}

}  // namespace

AccessibilityReader::AccessibilityReader(ScreenPlatformFactory platform) : platform_(std::move(platform)) {}

LastHarvest AccessibilityReader::last_harvest() const
{
    std::lock_guard lock(mutex_);
    return last_;
}

void AccessibilityReader::publish(const LastHarvest& record)
{
    std::lock_guard lock(mutex_);
    last_ = record;
}

AccessibilityReader::Collected AccessibilityReader::collect_cached(ScreenPlatform& p, const ScreenElement& root, int limit)
{
    // One bulk request; its failure ends the harvest.
    const std::unique_ptr<CachedElements> elements = p.read_subtree(root);
    const int n = elements ? std::min(elements->length(), limit) : 0;
    std::vector<ElementRole> roles(static_cast<std::size_t>(std::max(n, 0)));
    bool any_role = false;
    int modal = -1;  // the open modal dialog: all else is behind it
    for (int i = 0; i < n; ++i) {
        ElementRole& r = roles[std::size_t(i)];
        try {
            r = elements->cached_role(i);
        } catch (const std::exception&) {
            r = {};
        }
        if (r.parent >= i) r.parent = -1;  // an element is inside one before it, or none
        any_role = any_role || r.kind.has_value();
        if (modal < 0 && r.kind == PieceKind::dialog && r.modal) modal = i;
    }
    // The element and those it is inside, innermost first.
    const auto chain_of = [&](int i) {
        std::vector<int> chain;
        for (int j = i; j >= 0; j = roles[std::size_t(j)].parent) chain.push_back(j);
        return chain;
    };
    Collected out;
    QSet<QString> seen;
    qsizetype at = 0;
    for (int i = 0; i < n; ++i) {
        QString name;
        try {
            name = elements->cached_name(i);
        } catch (const std::exception&) {
            continue;  // one unreadable element does not spoil the others
        }
        name = strip(name);
        if (name.isEmpty()) continue;
        const std::vector<int> chain = chain_of(i);
        // A text said again is left out; with roles, only where it is said
        // again by the same kind of thing (an inactive tab's name, then the
        // record's banner, are two).
        QString key = name;
        if (any_role)
            for (const int j : chain)
                if (const ElementRole& r = roles[std::size_t(j)]; r.kind)
                    key += QChar(0x1F) + QString::number(int(*r.kind)) + (r.selected ? u's' : u'-');
        if (seen.contains(key)) continue;
        seen.insert(key);
        if (!out.texts.isEmpty()) ++at;  // the line feed before it
        const bool behind = modal >= 0 && std::find(chain.begin(), chain.end(), modal) == chain.end();
        for (const int j : chain)
            if (const ElementRole& r = roles[std::size_t(j)]; r.kind)
                out.structure.push_back({int(at), int(name.size()), *r.kind, r.selected, r.disabled, behind});
        out.texts.append(name);
        at += name.size();
    }
    return out;
}

QString shown_text(const ElementFacts& e, const std::optional<ScreenBox>& page)
{
    if (e.box) {
        if (e.box->width <= 0 || e.box->height <= 0) return {};
        if (page) {
            const ScreenBox& b = *e.box;
            if (b.left + b.width <= page->left || b.top + b.height <= page->top) return {};
            const bool within_view = b.left < page->left + page->width && b.top < page->top + page->height;
            if (!e.showing && within_view) return {};
        }
    }
    if (!e.field || e.secret) return e.name;
    const QString value = e.value.trimmed();
    const QString label = e.name.trimmed();
    if (value.isEmpty() || value == label) return e.name;
    if (label.isEmpty()) return value;
    // A label that ends in its own colon keeps just that one.
    return label.endsWith(u':') ? label + u' ' + value : label + QStringLiteral(": ") + value;
}

QString AccessibilityReader::harvest_browser_text(int limit)
{
    LastHarvest record;
    return harvest(limit, record);
}

PageHarvest AccessibilityReader::read_focused_page(std::uintptr_t window, int limit)
{
    PageHarvest out;
    out.text = harvest(limit, out.record, window, &out.structure);
    return out;
}

QString AccessibilityReader::harvest(int limit, LastHarvest& record, std::uintptr_t chosen_window, PageStructure* structure)
{
    record = {};
    PageStructure taken;
    const auto done = [&](const QStringList& texts) {
        publish(record);
        if (structure) *structure = texts.isEmpty() ? PageStructure() : std::move(taken);
        return texts.join(u'\n');
    };
    std::unique_ptr<ScreenPlatform> p = platform_ ? platform_() : nullptr;
    if (!p || !p->unavailable_reason().isEmpty()) {
        record.error = p ? p->unavailable_reason() : QStringLiteral("screen reading is not part of this program");
        return done({});
    }
    try {
        p->load();
    } catch (const ScreenBusy& e) {
        // Not missing: installing anything would not help.
        record.error = what_of(e) + QStringLiteral(" - wait a few seconds, then try again");
        return done({});
    } catch (const std::exception& e) {
        record.error = p->layer_missing(what_of(e));
        return done({});
    }
    try {
        p->open_reader();
    } catch (const std::exception& e) {
        record.error = p->automation_failed(what_of(e));
        return done({});
    }
    QStringList texts;
    const auto collect = [&](const ScreenElement& from) {
        Collected c = collect_cached(*p, from, limit);
        taken = std::move(c.structure);
        return std::move(c.texts);
    };
    try {
        const std::uintptr_t window = chosen_window ? chosen_window : p->foreground_window();
        if (window == 0) {
            record.error = QStringLiteral("no foreground window");
            return done({});
        }
        // Some browsers build the page's tree only once asked for it.
        try {
            p->wake_page_tree(window);
        } catch (const std::exception&) {
        }
        const ScreenElementPtr root = p->window_element(window);
        if (!root) {
            record.error = QStringLiteral("could not attach to the foreground window");
            return done({});
        }
        const auto find_document = [&]() -> ScreenElementPtr {
            try {
                return p->find_page(*root);
            } catch (const std::exception&) {
                return nullptr;  // counts as not found
            }
        };
        ScreenElementPtr document = find_document();
        if (!document) {
            p->wait_ms(UIA_SETTLE_MS);  // the page's tree may still be being built
            document = find_document();
        }
        if (document) {
            record.info[QStringLiteral("scope")] = QStringLiteral("document");
            texts = collect(*document);
            if (texts.size() < FEWER_THAN_TEXTS) {
                p->wait_ms(UIA_SETTLE_MS);
                texts = collect(*document);
            }
        }
        if (texts.isEmpty()) {
            record.info[QStringLiteral("scope")] = QStringLiteral("window (no document found)");
            texts = collect(*root);
        }
        if (texts.isEmpty()) record.error = no_readable_text();
    } catch (const std::exception& e) {
        record.error = QStringLiteral("error reading the screen: ") + what_of(e);
        texts.clear();
    }
    return done(texts);
}

PatientContext AccessibilityReader::read_from_accessibility_tree(const PageReader& page_reader)
{
    // This harvest's own record, whatever another thread harvests meanwhile.
    LastHarvest record;
    PageStructure structure;
    const QString text = harvest(UIA_MAX_NODES, record, 0, &structure);
    return recognise_harvest(text, record, page_reader, structure);
}

PatientContext recognise_harvest(const QString& text, const LastHarvest& record, const PageReader& page_reader,
                                 const PageStructure& structure, const QString& system)
{
    if (text.isEmpty()) {
        const QString error = record.error;
        PatientContext none;
        none.source = QStringLiteral("uia");
        none.note(NoteKind::info, error.isEmpty() ? QStringLiteral("no text harvested") : error);
        return none;
    }
    PatientContext rec = page_reader.read_page_of(text, system, structure);
    rec.source = rec.source.isEmpty() ? QStringLiteral("uia") : QStringLiteral("uia/") + rec.source;
    return rec;
}

QString AccessibilityReader::get_focused_window_title()
{
    std::unique_ptr<ScreenPlatform> p = platform_ ? platform_() : nullptr;
    if (!p || !p->unavailable_reason().isEmpty()) return {};
    try {
        const std::uintptr_t window = p->foreground_window();
        return window ? p->window_title(window) : QString();
    } catch (const std::exception&) {
        return {};
    }
}

QString AccessibilityReader::window_title(std::uintptr_t window)
{
    std::unique_ptr<ScreenPlatform> p = platform_ ? platform_() : nullptr;
    if (!window || !p || !p->unavailable_reason().isEmpty()) return {};
    try {
        return p->window_title(window);
    } catch (const std::exception&) {
        return {};
    }
}

std::pair<std::uintptr_t, QString> AccessibilityReader::window_in_front()
{
    std::unique_ptr<ScreenPlatform> p = platform_ ? platform_() : nullptr;
    if (!p || !p->unavailable_reason().isEmpty()) return {0, {}};
    try {
        const std::uintptr_t window = p->foreground_window();
        return {window, window ? p->window_title(window) : QString()};
    } catch (const std::exception&) {
        return {0, {}};
    }
}

bool AccessibilityReader::uia_available() { return screen_reading() == ScreenReading::available; }

ScreenReading AccessibilityReader::screen_reading()
{
    std::unique_ptr<ScreenPlatform> p = platform_ ? platform_() : nullptr;
    if (!p || !p->unavailable_reason().isEmpty()) return ScreenReading::missing;
    try {
        p->load();
        return ScreenReading::available;
    } catch (const ScreenBusy&) {
        return ScreenReading::busy;
    } catch (const std::exception&) {
        return ScreenReading::missing;
    }
}

}  // namespace kestrova::cloud_context
