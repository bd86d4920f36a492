#pragma once

#include <vector>

namespace kestrova::cloud_context {

// What kind of thing shows a piece of a page's visible text, as the browser
// draws it: the extension has it from the page's elements and their style,
// the screen path from the accessibility tree's roles and states.
enum class PieceKind {
    heading,
    banner,
    navigation,
    aside,
    main,
    button,
    link,
    tab,
    list_item,
    row,
    cell,
    dialog,
    tooltip,
    overlay,  // drawn over other content (a hover card, a pop-over)
};

// One piece: `length` UTF-16 code units of the page's text from `at`.
// Pieces nest (a link in a row in a main landmark) and come in text order.
struct PagePiece {
    int at = 0;
    int length = 0;
    PieceKind kind = PieceKind::main;
    bool selected = false;      // a tab: the one shown
    bool disabled = false;
    bool behind_modal = false;  // under an open modal dialog, which the user must close first
};

// Empty when the source gave none (an older extension).
using PageStructure = std::vector<PagePiece>;

}  // namespace kestrova::cloud_context
