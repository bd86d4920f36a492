#include "popup.h"

#include "shell_fixture.h"
#include "qt_print.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>

using namespace kestrova;
using namespace kestrova::app;
using namespace kestrova::cloud;
using cloud_context::Candidate;
using cloud_context::PatientContext;

namespace {

PatientContext ctx(QString name, QString dob, double confidence, QString source = "extension/banner:labelled-field")
{
    PatientContext c;
    c.name = name;
    c.dob = dob;
    c.confidence = confidence;
    c.source = source;
    return c;
}

TEST(Popup, TheScreenSourceGoesByTheSystemsName)
{
    // "uia/..." on a Linux desktop named a Windows interface the user does not have.
    const struct {
        const char* source;
        const char* screen_name;
        const char* shown;
    } cases[] = {
        {"uia/banner:labelled-field", "screen reader", "screen reader/banner:labelled-field"},
        {"uia", "screen reader", "screen reader"},
        {"uia/banner:labelled-field", "uia", "uia/banner:labelled-field"},
        {"extension/banner:labelled-field", "screen reader", "extension/banner:labelled-field"},
        {"uiautomation", "screen reader", "uiautomation"},
        {"title", "screen reader", "title"},
    };
    for (const auto& c : cases) EXPECT_EQ(shown_source(c.source, c.screen_name), c.shown) << c.source;
    // In the notes too; never a name that happens to hold the letters.
    EXPECT_EQ(shown_source("confirmed by uia/banner:name-only", "screen reader"), "confirmed by screen reader/banner:name-only");
    EXPECT_EQ(shown_source("DOB 04/07/1961 recovered from uia text", "screen reader"),
              "DOB 04/07/1961 recovered from screen reader text");
    EXPECT_EQ(shown_source("DISPUTED: page title says 'Tuia Smith'", "screen reader"), "DISPUTED: page title says 'Tuia Smith'");
    EXPECT_EQ(shown_source("confirmed by uia/banner:name-only", "uia"), "confirmed by uia/banner:name-only");
}

TEST(Popup, HeaderAndSourceLine)
{
    // Where the name was read, in words; the tags are the capture report's.
    const QString FIELD = "From a labelled patient field on the page, in the browser extension's copy of the page.";
    PatientContext disputed = ctx("Jane Citizen", "", 0.55);
    disputed.disputed = true;
    const struct {
        PatientContext c;
        QString colour, header, source;
    } cases[] = {
        {ctx("Jane Citizen", "04/07/1961", 0.9), "#0b6ea9", "  Kestrova Cloud - patient captured", FIELD},
        {ctx("Jane Citizen", "04/07/1961", 0.89), "#b26a00", "  Kestrova Cloud - please verify", FIELD},
        {ctx("Jane Citizen", "", 0.4), "#b26a00", "  Kestrova Cloud - please verify", FIELD},
        // A window title alone is never shown in the blue of a page read.
        {ctx("Jane Citizen", "04/07/1961", 0.95, "title"), "#b26a00", "  Kestrova Cloud - please verify",
         "From the browser window's title only."},
        {disputed, "#b00020", "  CHECK CAREFULLY - conflicting names", FIELD},
        {ctx("", "", 0, "timeout"), "#5b7186", "  Kestrova Cloud - type the details", "Nothing: reading the screen took too long."},
        {ctx("", "", 0, ""), "#5b7186", "  Kestrova Cloud - type the details", "Nothing could be read from the browser."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(popup_header(c.c), std::make_pair(c.colour, c.header)) << c.header.toStdString();
        EXPECT_EQ(popup_source_line(c.c), c.source);
    }
}

struct Opened {
    test::RecordingNotifier notifier;
    std::vector<std::tuple<QString, QString, QString>> prints;
    bool visible_at_print = true;
    QPointer<CloudPopup> popup;
    explicit Opened(const PatientContext& c)
    {
        popup = new CloudPopup(nullptr, c,
                               [this](const QString& n, const QString& d, const QString& no, int, const QString&) {
                                   visible_at_print = popup && popup->isVisible();
                                   prints.emplace_back(n, d, no);
                               },
                               notifier, cloud_context::system_today());
        popup->take_keys_now();  // these tests type at once
    }
    ~Opened()
    {
        if (popup) delete popup.data();
    }
};

// The identifier prints only where the clinic asked for it, and is offered
// only beside a capture sure of its patient.
TEST(Popup, TheIdentifierFieldIsOfferedOnlyWhenAskedForAndSure)
{
    PatientContext sure = ctx("Jane Citizen", "04/07/1961", 0.95);
    sure.identifier = "ZSF3390";
    sure.identifier_kind = "NHI";
    PatientContext disputed = sure;
    disputed.disputed = true;
    disputed.confidence = 0.55;
    const struct {
        const char* what;
        PatientContext c;
        bool asked;
        QString offered;
    } cases[] = {
        {"asked, a sure capture", sure, true, "NHI ZSF3390"},
        {"asked, a disputed capture: nothing pre-filled", disputed, true, ""},
        {"not asked: no field", sure, false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::RecordingNotifier notifier;
        QStringList printed, drawn;
        QPointer<CloudPopup> popup = new CloudPopup(
            nullptr, c.c, [&](const QString&, const QString&, const QString&, int, const QString& id) { printed << id; },
            notifier, cloud_context::system_today(),
            [&](const QString&, const QString&, const QString&, const QString& id) {
                drawn << id;
                return QImage(8, 8, QImage::Format_Mono);
            },
            c.asked);
        ASSERT_EQ(popup->identifier_field() != nullptr, c.asked);
        if (!c.asked) {
            EXPECT_EQ(drawn.last(), "");
            delete popup.data();
            continue;
        }
        EXPECT_EQ(popup->identifier_field()->text(), c.offered);
        // Another patient chosen or typed: the identifier read is not theirs.
        popup->choose_candidate({"Anna Smith", "12/03/1950", "banner"});
        EXPECT_EQ(popup->identifier_field()->text(), "");
        popup->name_field()->setText("Jane Citizen");
        popup->dob_field()->setText("04/07/1961");
        EXPECT_EQ(popup->identifier_field()->text(), c.offered);
        // As the user leaves it, in the preview and on the label, whoever is chosen.
        QTest::keyClicks(popup->identifier_field(), "1");
        popup->identifier_field()->setText("NHI ZSF3391");
        popup->choose_candidate({"Jane Citizen", "04/07/1961", "banner"});
        EXPECT_EQ(popup->identifier_field()->text(), "NHI ZSF3391");
        EXPECT_EQ(drawn.last(), "NHI ZSF3391");
        popup->go();
        EXPECT_EQ(printed, QStringList{"NHI ZSF3391"});
        if (popup) delete popup.data();
    }
}

TEST(Popup, WarningsAndFocus)
{
    PatientContext disputed = ctx("Jane Citizen", "", 0.55);
    disputed.disputed = true;
    const struct {
        PatientContext c;
        QString warning;
        const char* focus;
    } cases[] = {
        {disputed, "Two sources named DIFFERENT patients. Choose the correct one below, or type it.", "name"},
        {ctx("Ruth Brannock", "", 0.35, "title"),
         "Not sure who the patient is. Choose below if it is right, or type the details.", "name"},
        {ctx("Jane Citizen", "", 0.9), "No date of birth found - please type it.", "dob"},
        {ctx("Jane Citizen", "04/07/1961", 0.9), "", "notes"},
        {ctx("", "", 0, "timeout"), "", "name"},
    };
    for (const auto& c : cases) {
        Opened o(c.c);
        EXPECT_EQ(o.popup->warning() ? o.popup->warning()->text() : QString(), c.warning);
        const std::map<std::string, QWidget*> fields = {
            {"name", o.popup->name_field()}, {"dob", o.popup->dob_field()}, {"notes", o.popup->notes_field()}};
        EXPECT_EQ(o.popup->focusWidget(), fields.at(c.focus)) << c.focus;
    }
}

TEST(Popup, CaptureNotesAreShownInTheColourOfTheirKind)
{
    // The age and focus notes once reached the console only, and a dispute
    // worded otherwise than the extension's ("DISAGREEMENT: ...") was grey.
    using cloud_context::NoteKind;
    PatientContext c = ctx("Jane Citizen", "04/07/1961", 0.94);
    c.notes = {{NoteKind::info, "confirmed by page title"},
               {NoteKind::warning, "snapshot is 26s old"},
               {NoteKind::dispute, "DISAGREEMENT: title said 'John Smith'"},
               {NoteKind::why_no_name, "the page lists several people and none is marked as the open record"}};
    const char* colours[] = {"#666", "#b26a00", "#b00020", "#333"};
    Opened o(c);
    const auto& labels = o.popup->note_labels();
    ASSERT_EQ(labels.size(), c.notes.size());
    for (std::size_t i = 0; i < labels.size(); ++i) {
        EXPECT_EQ(labels[i]->text(), c.notes[i].text);
        EXPECT_TRUE(labels[i]->styleSheet().contains(colours[i])) << labels[i]->text().toStdString();
    }
}

TEST(Popup, CandidatePicker)
{
    PatientContext c = ctx("jane citizen", "04/07/1961", 0.9);
    for (int n : {1, 2, 3}) {
        c.candidates = {{"Jane Citizen", "04/07/1961", "banner:labelled-field"}, {"JANE CITIZEN", "", ""},
                        {"John Smith", "01/02/1950", "title"}};
        c.candidates.resize(static_cast<std::size_t>(n));
        Opened o(c);
        const auto& buttons = o.popup->candidate_buttons();
        ASSERT_EQ(buttons.size(), n == 1 ? 0u : static_cast<std::size_t>(n)) << n;
        if (n == 1) continue;
        // Names equal ignoring case are marked together.
        EXPECT_EQ(buttons[0].first->text(), "\u25CF  Jane Citizen   DOB 04/07/1961    [page banner]");
        EXPECT_EQ(buttons[1].first->text(), "\u25CF  JANE CITIZEN   (no DOB seen)    [?]");
        EXPECT_TRUE(buttons[0].first->font().bold());
    }
    // Choosing: the form fills, every button is restyled, and a missing DOB takes the focus.
    c.candidates = {{"Jane Citizen", "04/07/1961", "banner:labelled-field"}, {"John Smith", "", "title"}};
    Opened o(c);
    const auto& buttons = o.popup->candidate_buttons();
    o.popup->notes_field()->setFocus();
    o.popup->choose_candidate(buttons[1].second);
    EXPECT_EQ(o.popup->name_field()->text(), "John Smith");
    EXPECT_EQ(o.popup->dob_field()->text(), "");
    EXPECT_EQ(o.popup->focusWidget(), o.popup->dob_field());
    EXPECT_TRUE(buttons[0].first->text().startsWith(u'\u25CB'));
    EXPECT_TRUE(buttons[1].first->text().startsWith(u'\u25CF'));
    o.popup->notes_field()->setFocus();
    o.popup->choose_candidate(buttons[0].second);
    EXPECT_EQ(o.popup->dob_field()->text(), "04/07/1961");
    EXPECT_EQ(o.popup->focusWidget(), o.popup->notes_field());  // focus left alone
    EXPECT_TRUE(o.prints.empty());
}

// A capture the program is not sure of: nothing is filled in, what it saw
// is offered as choices, and neither Enter nor Print prints until one is
// chosen or a name is typed.
TEST(Popup, AnUnsureCapturePrintsNothingUntilAPatientIsChosen)
{
    PatientContext disputed = ctx("Jane Citizen", "04/07/1961", 0.55);
    disputed.disputed = true;
    disputed.candidates = {{"Jane Citizen", "04/07/1961", "extension/banner:labelled-field"}, {"John Smith", "", "title"}};
    PatientContext weak_page = ctx("Jane Citizen", "04/07/1961", 0.45, "uia/banner:name-only");
    PatientContext two_on_page = ctx("", "", 0.0, "extension");
    two_on_page.candidates = {{"Harriet Lowell", "10/10/1970", "banner:labelled-field"},
                              {"Gideon Marsh", "12/12/1945", "banner:labelled-field"}};
    const struct {
        const char* what;
        PatientContext c;
        std::vector<QString> choices;
        bool asks_for_dob;  // the first choice has none
    } cases[] = {
        {"a dispute", disputed,
         {"\u25CB  Jane Citizen   DOB 04/07/1961    [page banner]", "\u25CB  John Smith   (no DOB seen)    [window title]"},
         false},
        {"the window title alone, no date", ctx("Ruth Brannock", "", 0.35, "title"),
         {"\u25CB  Ruth Brannock   (no DOB seen)    [window title]"}, true},
        {"the window title alone, with a date", ctx("Ruth Brannock", "04/09/1941", 0.8, "title"),
         {"\u25CB  Ruth Brannock   DOB 04/09/1941    [window title]"}, false},
        {"a page read too weak to use", weak_page, {"\u25CB  Jane Citizen   DOB 04/07/1961    [page banner]"}, false},
        {"no name, two people named as the patient on the page", two_on_page,
         {"\u25CB  Harriet Lowell   DOB 10/10/1970    [page banner]", "\u25CB  Gideon Marsh   DOB 12/12/1945    [page banner]"},
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Opened o(c.c);
        EXPECT_EQ(o.popup->name_field()->text(), "");
        EXPECT_EQ(o.popup->dob_field()->text(), "");
        EXPECT_FALSE(o.popup->print_button()->isEnabled());
        QTest::keyClick(o.popup, Qt::Key_Return);
        EXPECT_TRUE(o.prints.empty());
        EXPECT_TRUE(o.notifier.boxes.empty());
        EXPECT_TRUE(o.popup->isVisible());
        const auto& buttons = o.popup->candidate_buttons();
        std::vector<QString> shown;
        for (const auto& b : buttons) shown.push_back(b.first->text());
        EXPECT_EQ(shown, c.choices);
        ASSERT_FALSE(buttons.empty());
        const QString chosen = buttons[0].second.name;
        QTest::mouseClick(buttons[0].first, Qt::LeftButton);
        EXPECT_EQ(o.popup->name_field()->text(), chosen);
        EXPECT_TRUE(o.popup->print_button()->isEnabled());
        o.notifier.confirm_answers = {true};
        QTest::keyClick(o.popup, Qt::Key_Return);
        ASSERT_EQ(o.prints.size(), 1u);
        EXPECT_EQ(std::get<0>(o.prints[0]), chosen);
        EXPECT_EQ(o.notifier.boxes.size(), c.asks_for_dob ? 1u : 0u);
    }
}

// The date-of-birth hint fits where it is: it once widened the popup by
// about 30 pixels as it appeared, and was cut off in the main window.
TEST(Popup, TheDateOfBirthHintNeitherWidensNorIsCutOff)
{
    const auto all_shown = [](QLabel* hint) {
        return hint->text().isEmpty() ||
               (hint->width() >= hint->minimumSizeHint().width() && hint->height() >= hint->heightForWidth(hint->width()));
    };
    Opened o(ctx("Jane Citizen", "", 0.9));
    o.popup->show();
    QCoreApplication::processEvents();
    const int width = o.popup->width();
    QLabel* hint = o.popup->findChild<QLabel*>(QString(), Qt::FindChildrenRecursively);
    for (QLabel* l : o.popup->findChildren<QLabel*>())
        if (l->accessibleName() == "Date of birth check") hint = l;
    ASSERT_EQ(hint->accessibleName(), "Date of birth check");
    for (const char* typed : {"1/2/45", "31/02/1990", ""}) {
        SCOPED_TRACE(typed);
        o.popup->dob_field()->setText(typed);
        QCoreApplication::processEvents();
        EXPECT_EQ(o.popup->width(), width);
        EXPECT_TRUE(all_shown(hint)) << hint->text().toStdString();
    }
    // Print with a date in another form writes it back and says so at length.
    o.popup->dob_field()->setText("1/2/45");
    o.popup->go();
    QCoreApplication::processEvents();
    EXPECT_EQ(hint->text(), "Date of birth read as 01/02/1945 - check it, then print again.");
    EXPECT_EQ(o.popup->width(), width);
    EXPECT_TRUE(all_shown(hint));
}

// Ctrl+F12 pressed while typing in the practice system: the next keys, an
// Enter among them, once landed in the notes and printed them on the label.
TEST(Popup, KeysTypedAsThePopupAppearsDoNothing)
{
    test::RecordingNotifier notifier;
    std::vector<QString> printed_notes;
    QPointer<CloudPopup> popup = new CloudPopup(
        nullptr, ctx("Jane Citizen", "04/07/1961", 0.95),
        [&](const QString&, const QString&, const QString& notes, int, const QString&) { printed_notes.push_back(notes); },
        notifier, cloud_context::system_today());
    ASSERT_FALSE(popup->taking_keys());
    EXPECT_EQ(popup->focusWidget(), popup->notes_field());  // the first focus stays where it belongs
    QTest::keyClicks(popup->notes_field(), "bp 120");
    QTest::keyClick(popup->notes_field(), Qt::Key_Return);
    QTest::keyClick(popup, Qt::Key_Escape);
    EXPECT_TRUE(popup->isVisible());
    EXPECT_EQ(popup->notes_field()->text(), "");
    EXPECT_TRUE(printed_notes.empty());
    // The user can see that it is not taking keys yet.
    EXPECT_FALSE(popup->print_button()->isEnabled());
    EXPECT_EQ(popup->keys_hint()->text(), "Getting ready - keys pressed now are ignored.");

    QElapsedTimer waited;
    waited.start();
    while (!popup->taking_keys() && waited.elapsed() < 20000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_TRUE(popup->taking_keys());
    EXPECT_TRUE(popup->print_button()->isEnabled());
    EXPECT_EQ(popup->keys_hint()->text(), "Press Enter to print.  Esc to cancel.");
    QTest::keyClicks(popup->notes_field(), "fasting");
    QTest::keyClick(popup->notes_field(), Qt::Key_Return);
    EXPECT_EQ(printed_notes, std::vector<QString>{"fasting"});
    delete popup.data();
}

TEST(Popup, EnterAndEscape)
{
    {
        // Blank name: Print is disabled and Enter does nothing; the popup stays.
        Opened o(ctx("", "", 0, "none"));
        o.popup->name_field()->setText("   ");
        EXPECT_FALSE(o.popup->print_button()->isEnabled());
        QTest::keyClick(o.popup->name_field(), Qt::Key_Return);
        EXPECT_TRUE(o.notifier.boxes.empty());
        EXPECT_TRUE(o.popup->isVisible());
        EXPECT_TRUE(o.prints.empty());
    }
    {
        // A name and an empty DOB: asked first; Cancel, the default, prints
        // nothing and leaves the DOB to type.
        Opened o(ctx("Jane Citizen", "", 0.9));
        o.popup->notes_field()->setFocus();
        QTest::keyClick(o.popup, Qt::Key_Return);
        ASSERT_EQ(o.notifier.boxes.size(), 1u);
        EXPECT_EQ(o.notifier.boxes[0],
                  (test::RecordingNotifier::Box{"question Print without DOB", "Kestrova Cloud", "Print without a date of birth?"}));
        EXPECT_TRUE(o.prints.empty());
        EXPECT_EQ(o.popup->focusWidget(), o.popup->dob_field());
    }
    {
        // Said yes to: printed once, after the popup closed, fields stripped.
        Opened o(ctx("Jane Citizen", "", 0.9));
        o.notifier.confirm_answers = {true};
        o.popup->notes_field()->setText("  fasting ");
        QTest::keyClick(o.popup->dob_field(), Qt::Key_Enter);
        QTest::keyClick(o.popup, Qt::Key_Return);
        ASSERT_EQ(o.prints.size(), 1u);
        EXPECT_EQ(o.prints[0], std::make_tuple(QString("Jane Citizen"), QString(""), QString("fasting")));
        EXPECT_FALSE(o.visible_at_print);
    }
    {
        // Enter on a choice chooses it, as a click does, and prints nothing:
        // the form behind it held the other choice. The next Enter prints.
        PatientContext c = ctx("Jane Citizen", "04/07/1961", 0.9);
        c.candidates = {{"Jane Citizen", "04/07/1961", "x"}, {"John Smith", "01/02/1950", "y"}};
        Opened o(c);
        o.popup->candidate_buttons()[1].first->setFocus();
        QTest::keyClick(o.popup->candidate_buttons()[1].first, Qt::Key_Return);
        EXPECT_TRUE(o.prints.empty());
        EXPECT_EQ(o.popup->name_field()->text(), "John Smith");
        EXPECT_EQ(o.popup->focusWidget(), o.popup->notes_field());
        QTest::keyClick(o.popup->notes_field(), Qt::Key_Return);
        ASSERT_EQ(o.prints.size(), 1u);
        EXPECT_EQ(std::get<0>(o.prints[0]), "John Smith");
    }
    {
        // A typed date is shown as it will print before Enter prints it;
        // an impossible one is refused.
        Opened o(ctx("Jane Citizen", "", 0.9));
        o.popup->dob_field()->setText("31/02/1950");
        QTest::keyClick(o.popup, Qt::Key_Return);
        ASSERT_EQ(o.notifier.boxes.size(), 1u);
        EXPECT_EQ(o.notifier.boxes[0].text,
                  "\"31/02/1950\" is not a possible date of birth. Type it as DD/MM/YYYY, or leave it empty.");
        o.popup->dob_field()->setText(" 4.9.41 ");
        EXPECT_EQ(o.popup->dob_hint()->text(), "prints as 04/09/1941");
        EXPECT_EQ(o.popup->dob_hint()->accessibleDescription(), "prints as 04/09/1941");  // heard, not only named
        QTest::keyClick(o.popup, Qt::Key_Return);
        EXPECT_TRUE(o.prints.empty());
        EXPECT_EQ(o.popup->dob_field()->text(), "04/09/1941");
        EXPECT_EQ(o.popup->focusWidget(), o.popup->dob_field());
        QTest::keyClick(o.popup, Qt::Key_Return);
        ASSERT_EQ(o.prints.size(), 1u);
        EXPECT_EQ(std::get<1>(o.prints[0]), "04/09/1941");
    }
    {
        Opened o(ctx("Jane Citizen", "04/07/1961", 0.9));
        QTest::keyClick(o.popup, Qt::Key_Escape);
        EXPECT_FALSE(o.popup && o.popup->isVisible());
        EXPECT_TRUE(o.prints.empty());
    }
}

}  // namespace
