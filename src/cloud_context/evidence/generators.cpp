#include "generators.h"

namespace kestrova::cloud_context::evidence {

const Generator& labelled_generator();
const Generator& split_name_generator();
const Generator& banner_generator();
const Generator& name_over_dob_generator();
const Generator& heading_generator();

const std::vector<const Generator*>& generators()
{
    static const std::vector<const Generator*> list = {
        &labelled_generator(),       // "Patient: NAME", "Open record: NAME"
        &split_name_generator(),     // "Surname: X" with "Given name: Y"
        &banner_generator(),         // NAME with a date, or the sex and an age, on one line
        &name_over_dob_generator(),  // a name line over its birth-date line
        &heading_generator(),        // a bare name under a heading
    };
    return list;
}

std::vector<Found> generate_alone(const Generator& generator, const QString& text, const Today& today)
{
    const Page page(text, today);
    Candidates out;
    generator.generate(page, out);
    return std::move(out.found());
}

}  // namespace kestrova::cloud_context::evidence
