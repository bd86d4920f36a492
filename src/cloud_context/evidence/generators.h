#pragma once

// The generators: each a named rule in a file of its own that finds the
// people a page names as its patient, with the page lines it must and must
// not take. They are registered in one list (generators.cpp), run in its
// order; a generator that speaks only when the others found no one says so.
//
// A new rule is a file defining `const Generator& NAME_generator()` with its
// examples, and one line in the list.
#include "page.h"

#include <vector>

namespace kestrova::cloud_context::evidence {

// A page of a line or a few, and the person the generator must find there
// with their birth date; an example with no name is one it must not take.
struct Example {
    const char* text;
    const char* name = nullptr;
    const char* dob = "";
};

struct Generator {
    const char* name;
    void (*generate)(const Page& page, Candidates& out);
    // Asked only when the other generators found no one and the page shows no list.
    bool only_when_none = false;
    std::vector<Example> examples;
};

// Every generator, in the order they run.
const std::vector<const Generator*>& generators();

// What one generator alone finds on a page: for its examples.
std::vector<Found> generate_alone(const Generator& generator, const QString& text, const Today& today);

}  // namespace kestrova::cloud_context::evidence
